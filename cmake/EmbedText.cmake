# kelvora_embed_text(<target> <namespace> <symbol> <file>): compiles the text of
# <file> into <target> as `extern const std::string_view <namespace>::<symbol>`, so
# that pages and scripts stay real files instead of C++ string literals.
set(KELVORA_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedTextScript.cmake)

function(kelvora_embed_text target namespace symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DNAMESPACE=${namespace}
            -DSYMBOL=${symbol} -P ${KELVORA_EMBED_TEXT_SCRIPT}
    DEPENDS ${file} ${KELVORA_EMBED_TEXT_SCRIPT}
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()
