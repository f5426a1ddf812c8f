# The word list of ordinary English (Debian's wamerican, installed by scripts/setup.sh), compiled
# into the program: a value that is an ordinary word is masked where it stands under a credential's
# name but never learned, or every text that holds the word would be masked. The words are written
# lower-case, without repeats and without the possessive forms, sorted as bytes compare, one a line.

set(QO_WORD_LIST_SOURCE /usr/share/dict/american-english CACHE FILEPATH
    "the word list of ordinary English compiled into the program")
set(QO_WORDS_CPP ${PROJECT_BINARY_DIR}/generated/secrets/embedded_words.cpp)

if(NOT EXISTS ${QO_WORD_LIST_SOURCE})
  message(FATAL_ERROR
    "The word list ${QO_WORD_LIST_SOURCE} was not found: run scripts/setup.sh (package wamerican).")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QO_WORD_LIST_SOURCE})

file(STRINGS ${QO_WORD_LIST_SOURCE} qo_words ENCODING UTF-8)
list(FILTER qo_words EXCLUDE REGEX "'")
list(TRANSFORM qo_words TOLOWER)
list(REMOVE_DUPLICATES qo_words)
list(SORT qo_words COMPARE STRING CASE SENSITIVE)
list(JOIN qo_words "\n" qo_words_text)

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated/secrets)
file(WRITE ${QO_WORDS_CPP}.tmp "// Generated from ${QO_WORD_LIST_SOURCE} by cmake/gen_words.cmake.
#include \"secrets/embedded_words.h\"

namespace qo {

std::string_view embedded_words() {
  static constexpr char kText[] = R\"qo_words(${qo_words_text}
)qo_words\";
  return std::string_view(kText, sizeof(kText) - 1);
}

}  // namespace qo
")
file(COPY_FILE ${QO_WORDS_CPP}.tmp ${QO_WORDS_CPP} ONLY_IF_DIFFERENT)
file(REMOVE ${QO_WORDS_CPP}.tmp)
list(APPEND QO_GENERATED_BACKEND_SOURCES ${QO_WORDS_CPP})
