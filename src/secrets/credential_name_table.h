#pragma once

// The table of the words by which a name holds a credential (src/secrets/credential_names.json),
// compiled into the program; the page imports the same file. secrets/credential_name.h says how
// each list is read.

#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"

namespace qo {

struct CredentialNameTable {
  // Words that name a credential where they end a word or make one up ("PGPASSWORD",
  // "BEARERTOKEN"), read together across the words of a name ("pass_phrase", "mot_de_passe").
  std::vector<std::string> longWords;
  // Words that name a credential only as words of their own ("key", "pin", "pass"), or written
  // together after a word of `opens` ("apikey", "ghpat").
  std::vector<std::string> shortWords;
  std::vector<std::string> opens;
  // Words after a credential's word that only say in what form its value is written.
  std::vector<std::string> forms;
  // Words before `orderedWord` that make it a key of an order, an index or a keyboard.
  std::vector<std::string> orderingKeys;
  std::string orderedWord;
  // Words before `countedWord` (or its plural) that make it a count of a model's tokens.
  std::vector<std::string> countWords;
  std::string countedWord;
  // A name that begins with this word and goes on, or whose words end with it and one of
  // `nameOfLast`, holds the name of something.
  std::string nameOfFirst;
  std::vector<std::string> nameOfLast;
  // One-word values that say there is no value, nor a number.
  std::vector<std::string> noValueWords;
};
QO_RECORD(CredentialNameTable, longWords, shortWords, opens, forms, orderingKeys, orderedWord,
          countWords, countedWord, nameOfFirst, nameOfLast, noValueWords)

// The table's text as it was built in.
std::string_view embedded_credential_names_text();

// The table, read once from the built-in text.
const CredentialNameTable& credential_name_table();

}  // namespace qo
