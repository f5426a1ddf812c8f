# The built-in help texts: each language's index (resources/docs/<lang>/index.json) and every
# document it lists, compiled into the program as two constant tables. The same folder is also
# deployed beside the executables (bin/resources/docs) by the top-level build.

set(QO_DOCS_SOURCE ${PROJECT_SOURCE_DIR}/resources/docs)
set(QO_DOCS_CPP ${PROJECT_BINARY_DIR}/generated/docs/builtin_docs.cpp)
set(QO_DOCS_LANGUAGES zh-CN en)

# A text as a C++ raw string literal.
function(qo_docs_literal out file text)
  string(FIND "${text}" ")qo_doc\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal delimiter )qo_doc\"")
  endif()
  set(${out} "R\"qo_doc(${text})qo_doc\"" PARENT_SCOPE)
endfunction()

set(qo_index_rows "")
set(qo_doc_rows "")
foreach(lang ${QO_DOCS_LANGUAGES})
  set(index_file ${QO_DOCS_SOURCE}/${lang}/index.json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${index_file})
  file(READ ${index_file} index_text)
  qo_docs_literal(literal ${index_file} "${index_text}")
  string(APPEND qo_index_rows "    {\"${lang}\", ${literal}},\n")

  string(JSON count LENGTH "${index_text}" sections)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON doc_path GET "${index_text}" sections ${i} path)
    set(doc_file ${QO_DOCS_SOURCE}/${lang}/${doc_path})
    if(NOT EXISTS ${doc_file})
      message(FATAL_ERROR "${index_file} lists ${doc_path}, which does not exist")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${doc_file})
    file(READ ${doc_file} doc_text)
    qo_docs_literal(literal ${doc_file} "${doc_text}")
    string(APPEND qo_doc_rows "    {\"${lang}\", \"${doc_path}\", ${literal}},\n")
  endforeach()
endforeach()

set(qo_docs_cpp_text "// Generated from resources/docs by cmake/gen_docs.cmake.
#include \"docs/builtin_docs.h\"

namespace qo::docs {
namespace {

constexpr BuiltinIndex kIndexes[] = {
${qo_index_rows}};

constexpr BuiltinDoc kDocs[] = {
${qo_doc_rows}};

}  // namespace

const std::span<const BuiltinIndex> BUILTIN_INDEXES{kIndexes};
const std::span<const BuiltinDoc> BUILTIN_DOCS{kDocs};

}  // namespace qo::docs
")
# Written only when the text changed, so unchanged texts do not rebuild anything.
file(WRITE ${QO_DOCS_CPP}.tmp "${qo_docs_cpp_text}")
file(COPY_FILE ${QO_DOCS_CPP}.tmp ${QO_DOCS_CPP} ONLY_IF_DIFFERENT)
file(REMOVE ${QO_DOCS_CPP}.tmp)
list(APPEND QO_GENERATED_BACKEND_SOURCES ${QO_DOCS_CPP})
