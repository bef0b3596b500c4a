# Helper of EmbedText.cmake, run with cmake -P: writes OUT defining SYMBOL from IN.
file(READ ${IN} content)
string(FIND "${content}" ")kelvora_embed\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw string delimiter")
endif()
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include <string_view>\n\n"
  "namespace ${NAMESPACE} {\nextern const std::string_view ${SYMBOL};\n"
  "const std::string_view ${SYMBOL} = R\"kelvora_embed(${content})kelvora_embed\";\n}\n")
