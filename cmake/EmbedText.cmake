# Embeds text files into the program at build time: each file becomes a
# `std::string_view` constant (k + the file stem in PascalCase) in a generated header
# and source, written as escaped bytes, so the texts are kept in their own files.
#
#   kelvora_embed_texts(TARGET <library> NAMESPACE <ns> HEADER <include path> FILES <files>)
#
# adds the generated source to <library> and its folder to the include path.

set(KELVORA_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(kelvora_embed_texts)
  cmake_parse_arguments(ARG "" "TARGET;NAMESPACE;HEADER" "FILES" ${ARGN})
  set(generated_root ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(header ${generated_root}/${ARG_HEADER})
  string(REGEX REPLACE "\\.h$" ".cpp" source ${header})
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DEMBED_HEADER=${header} -DEMBED_SOURCE=${source}
            -DEMBED_INCLUDE=${ARG_HEADER} -DEMBED_NAMESPACE=${ARG_NAMESPACE}
            "-DEMBED_FILES=${ARG_FILES}" -P ${KELVORA_EMBED_TEXT_SCRIPT}
    DEPENDS ${ARG_FILES} ${KELVORA_EMBED_TEXT_SCRIPT}
    COMMENT "Embedding ${ARG_HEADER}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${header} ${source})
  target_include_directories(${ARG_TARGET} PRIVATE ${generated_root})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND EMBED_HEADER)
  set(declarations "")
  set(definitions "")
  foreach(file IN LISTS EMBED_FILES)
    get_filename_component(stem ${file} NAME_WE)
    string(REPLACE "_" ";" words ${stem})
    set(name "k")
    foreach(word IN LISTS words)
      string(SUBSTRING ${word} 0 1 first)
      string(SUBSTRING ${word} 1 -1 rest)
      string(TOUPPER ${first} first)
      string(APPEND name ${first}${rest})
    endforeach()

    file(READ ${file} hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
    # 16 bytes per line keeps the generated source readable.
    string(REPEAT "\\\\x[0-9a-f][0-9a-f]" 16 line_pattern)
    string(REGEX REPLACE "(${line_pattern})" "\\1\"\n    \"" escaped "${escaped}")

    string(APPEND declarations "// ${stem}\nextern const std::string_view ${name};\n")
    string(APPEND definitions "const std::string_view ${name}{\n    \"${escaped}\",\n    ${size}};\n\n")
  endforeach()

  file(WRITE ${EMBED_HEADER}
       "// Generated while building from the embedded text files; do not edit.\n#pragma once\n\n"
       "#include <string_view>\n\nnamespace ${EMBED_NAMESPACE} {\n\n${declarations}\n}  // namespace ${EMBED_NAMESPACE}\n")
  file(WRITE ${EMBED_SOURCE}
       "// Generated while building from the embedded text files; do not edit.\n"
       "#include \"${EMBED_INCLUDE}\"\n\nnamespace ${EMBED_NAMESPACE} {\n\n${definitions}}  // namespace ${EMBED_NAMESPACE}\n")
endif()
