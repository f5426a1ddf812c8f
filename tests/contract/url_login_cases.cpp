// Writes the cases the back end's login rule and the page's are both held to
// (ui/src/components/urlLoginCases.json), as the rule finds them now.
// Usage: url-login-cases [file]; without a file, the one in the source folder.

#include <cstdio>
#include <fstream>
#include <string>

#include "support/url_login_cases.h"

int main(int argc, char** argv) {
  const std::string path =
      argc > 1 ? std::string(argv[1])
               : std::string(QO_SOURCE_DIR) + "/" + std::string(qo::testing::kUrlLoginCasesFile);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << qo::testing::url_login_cases_json();
  out.close();
  if (!out) {
    std::fprintf(stderr, "url-login-cases: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
