# The company preset (resources/app-config.json), completed at configure time and compiled into the
# program; the completed file is also deployed beside the executables as bin/resources/.
#
# The preset file holds no package registry address: it holds placeholders, filled here.
#   @NPM_REGISTRY@         the official npm registry, as `npm config get registry` answers it on
#                          the building machine (never written into the repository)
#   @NPM_MIRROR_REGISTRY@  the public npm registry mirror, -DQO_NPM_MIRROR_REGISTRY=<url>;
#                          set it empty to leave the mirror entry out of the preset
# The mirror's default below is the product's own preset value: the address of the public mirror
# the shipped preset offers beside the official registry (its "npmmirror" entry, whose Node.js
# folder the preset file names).

set(QO_PRESET_SOURCE ${PROJECT_SOURCE_DIR}/resources/app-config.json)
set(QO_PRESET_FILLED ${PROJECT_BINARY_DIR}/generated/config/app-config.json)
set(QO_PRESET_CPP ${PROJECT_BINARY_DIR}/generated/config/embedded_preset.cpp)
set(QO_NPM_MIRROR_REGISTRY "https://registry.npmmirror.com/" CACHE STRING
    "npm registry mirror offered beside the official registry in the company preset (empty: none)")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QO_PRESET_SOURCE})

# A registry address must be a plain http(s) URL that can stand inside a JSON string; it always
# ends with "/" so paths can be appended.
function(qo_preset_registry_url out value what)
  if(NOT value MATCHES "^https?://[^\"\\\\ \t\r\n]+$")
    message(FATAL_ERROR "${what} is not a usable registry URL: '${value}'")
  endif()
  if(NOT value MATCHES "/$")
    string(APPEND value "/")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

find_program(QO_NPM_PROGRAM npm)
if(NOT QO_NPM_PROGRAM)
  message(FATAL_ERROR
    "npm was not found. The company preset (resources/app-config.json) takes its official npm "
    "registry from `npm config get registry`; install Node.js with npm and configure again.")
endif()
execute_process(
  COMMAND ${QO_NPM_PROGRAM} config get registry
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  OUTPUT_VARIABLE qo_npm_registry
  ERROR_VARIABLE qo_npm_error
  RESULT_VARIABLE qo_npm_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT qo_npm_result EQUAL 0)
  message(FATAL_ERROR "`npm config get registry` failed (${qo_npm_result}): ${qo_npm_error}")
endif()
qo_preset_registry_url(qo_npm_registry "${qo_npm_registry}" "`npm config get registry`")

file(READ ${QO_PRESET_SOURCE} qo_preset_text)
string(REPLACE "\"@NPM_REGISTRY@\"" "\"${qo_npm_registry}\"" qo_preset_text "${qo_preset_text}")
if(QO_NPM_MIRROR_REGISTRY)
  qo_preset_registry_url(qo_npm_mirror "${QO_NPM_MIRROR_REGISTRY}" "QO_NPM_MIRROR_REGISTRY")
  string(REPLACE "\"@NPM_MIRROR_REGISTRY@\"" "\"${qo_npm_mirror}\"" qo_preset_text
         "${qo_preset_text}")
else()
  # Drop the whole mirror entry together with the comma that separates it from the one before.
  string(REGEX REPLACE ",[ \t\r\n]*{[^{}]*\"@NPM_MIRROR_REGISTRY@\"[^{}]*}" "" qo_preset_text
         "${qo_preset_text}")
endif()
if(qo_preset_text MATCHES "@NPM_[A-Z_]*REGISTRY@")
  message(FATAL_ERROR "resources/app-config.json: a registry placeholder was left unfilled")
endif()

# Written only when the text changed, so an unchanged preset does not rebuild anything.
file(WRITE ${QO_PRESET_FILLED}.tmp "${qo_preset_text}")
file(COPY_FILE ${QO_PRESET_FILLED}.tmp ${QO_PRESET_FILLED} ONLY_IF_DIFFERENT)
file(REMOVE ${QO_PRESET_FILLED}.tmp)

set(qo_preset_cpp_text "// Generated from resources/app-config.json by cmake/gen_preset.cmake.
#include \"config/embedded_preset.h\"

namespace qo::config {

std::string_view embedded_preset_text() {
  static constexpr char kText[] = R\"qo_preset(${qo_preset_text})qo_preset\";
  return std::string_view(kText, sizeof(kText) - 1);
}

}  // namespace qo::config
")
file(WRITE ${QO_PRESET_CPP}.tmp "${qo_preset_cpp_text}")
file(COPY_FILE ${QO_PRESET_CPP}.tmp ${QO_PRESET_CPP} ONLY_IF_DIFFERENT)
file(REMOVE ${QO_PRESET_CPP}.tmp)
list(APPEND QO_GENERATED_BACKEND_SOURCES ${QO_PRESET_CPP})

# The deploy-time copy beside the executables, refreshed by every build.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/bin/resources/app-config.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/bin/resources
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QO_PRESET_FILLED}
          ${PROJECT_BINARY_DIR}/bin/resources/app-config.json
  DEPENDS ${QO_PRESET_FILLED}
  VERBATIM)
add_custom_target(qo_preset_resource ALL DEPENDS ${PROJECT_BINARY_DIR}/bin/resources/app-config.json)
