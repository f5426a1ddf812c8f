# The table of the names that hold a credential (src/secrets/credential_names.json), compiled into
# the program as it is; the page imports the same file, so both read names by one table.

set(QO_CREDENTIAL_NAMES_SOURCE ${PROJECT_SOURCE_DIR}/src/secrets/credential_names.json)
set(QO_CREDENTIAL_NAMES_CPP ${PROJECT_BINARY_DIR}/generated/secrets/embedded_credential_names.cpp)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QO_CREDENTIAL_NAMES_SOURCE})
file(READ ${QO_CREDENTIAL_NAMES_SOURCE} qo_credential_names_text)
# A table that is no JSON stops the build here rather than the program at its first name.
string(JSON qo_credential_names_kind ERROR_VARIABLE qo_credential_names_error
       TYPE "${qo_credential_names_text}")
if(qo_credential_names_error OR NOT qo_credential_names_kind STREQUAL "OBJECT")
  message(FATAL_ERROR "src/secrets/credential_names.json is no JSON object: ${qo_credential_names_error}")
endif()
if(qo_credential_names_text MATCHES "\\)qo_names\"")
  message(FATAL_ERROR "src/secrets/credential_names.json holds the end of its own quoting")
endif()

set(qo_credential_names_cpp_text "// Generated from src/secrets/credential_names.json by cmake/gen_credential_names.cmake.
#include \"secrets/credential_name_table.h\"

namespace qo {

std::string_view embedded_credential_names_text() {
  static constexpr char kText[] = R\"qo_names(${qo_credential_names_text})qo_names\";
  return std::string_view(kText, sizeof(kText) - 1);
}

}  // namespace qo
")
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated/secrets)
file(WRITE ${QO_CREDENTIAL_NAMES_CPP}.tmp "${qo_credential_names_cpp_text}")
file(COPY_FILE ${QO_CREDENTIAL_NAMES_CPP}.tmp ${QO_CREDENTIAL_NAMES_CPP} ONLY_IF_DIFFERENT)
file(REMOVE ${QO_CREDENTIAL_NAMES_CPP}.tmp)
list(APPEND QO_GENERATED_BACKEND_SOURCES ${QO_CREDENTIAL_NAMES_CPP})
