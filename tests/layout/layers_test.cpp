// The back end's include lines held to the layers of the README's layout: an area includes only
// its own folder and the areas of lower layers, never a higher layer or another area of its own;
// and of a folder whose entry names its face, only the headers of that face.
#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace qo::layout {
namespace {

namespace fs = std::filesystem;

// Area (a folder of src/) to its layer's number.
using LayerTable = std::map<std::string, int>;

struct Layers {
  LayerTable areas;
  std::vector<std::string> problems;  // an area named in two layers
};

// The text without what stands in parentheses: asides, which may name other areas.
std::string without_asides(std::string_view text) {
  std::string kept;
  int depth = 0;
  for (char c : text) {
    if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      kept += c;
    }
  }
  return kept;
}

// The numbered list under "## Layout", by number: an item goes on over its indented lines.
std::map<int, std::string> layout_items(const std::string& readme) {
  std::istringstream in(readme);
  std::string line;
  while (std::getline(in, line) && line != "## Layout") {
  }
  static const std::regex item_start(R"(^(\d+)\.\s+(.*)$)");
  std::map<int, std::string> items;
  int current = 0;
  while (std::getline(in, line) && !line.starts_with("## ")) {
    std::smatch start;
    if (std::regex_match(line, start, item_start)) {
      current = std::stoi(start[1]);
      items[current] = start[2];
    } else if (current != 0 && line.starts_with(" ")) {
      items[current] += " " + line;
    } else {
      current = 0;
    }
  }
  return items;
}

// An area as an item names it: a folder in backticks ("`core/`").
const std::regex& area_pattern() {
  static const std::regex name("`([a-z_]+)/`");
  return name;
}

// Item N of the layout holds the areas it names outside parentheses.
Layers read_layers(const std::string& readme) {
  Layers layers;
  for (const auto& [layer, text] : layout_items(readme)) {
    const std::string kept = without_asides(text);
    for (std::sregex_iterator it(kept.begin(), kept.end(), area_pattern()), end; it != end; ++it) {
      const auto [entry, added] = layers.areas.emplace((*it)[1], layer);
      if (!added && entry->second != layer) {
        layers.problems.push_back(entry->first + "/ is named in layers " +
                                  std::to_string(entry->second) + " and " + std::to_string(layer));
      }
    }
  }
  return layers;
}

// One include line of a file under src/ that names an area's header ("core/a.h").
struct Include {
  std::string file;  // the including file, as a path below src/
  std::string from;  // the area the file lies in
  int line = 0;
  std::string path;    // as included
  std::string area;    // the area the path names
  std::string header;  // the rest of the path
};

// Every include line under `src` that names an area. Includes that name none (library or generated
// headers) are not the layout's business.
std::vector<Include> includes_under(const fs::path& src) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"(([a-z_]+)/([^"]*))")re");
  std::vector<Include> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const fs::path file = entry.path().lexically_relative(src);
    std::istringstream lines(qo::testing::read_file(entry.path()));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      std::smatch include;
      if (!std::regex_search(line, include, include_line)) continue;
      found.push_back({.file = file.string(),
                       .from = file.begin()->string(),
                       .line = number,
                       .path = include[1],
                       .area = include[2],
                       .header = include[3]});
    }
  }
  return found;
}

// Every include line under `src` that leaves its area for a higher layer or for another area of
// the same layer, as "{file}:{line}: {area} (layer N) includes \"{path}\" of {area} (layer M)",
// sorted.
std::vector<std::string> stray_includes(const fs::path& src, const LayerTable& layers) {
  std::vector<std::string> stray;
  for (const Include& include : includes_under(src)) {
    const auto from = layers.find(include.from);
    if (from == layers.end()) continue;  // an unlisted folder fails the README test
    const auto to = layers.find(include.area);
    if (to == layers.end() || to == from || to->second < from->second) continue;
    stray.push_back(include.file + ":" + std::to_string(include.line) + ": " + from->first +
                    " (layer " + std::to_string(from->second) + ") includes \"" + include.path +
                    "\" of " + to->first + " (layer " + std::to_string(to->second) + ")");
  }
  std::ranges::sort(stray);
  return stray;
}

// Area to the only headers of its folder another area may include: an item's text from "Its face"
// to "Behind it" names them in backticks ("`mask.h`"), for the area the item names last before it
// (outside parentheses). An area with no such text keeps no header from the others.
using Faces = std::map<std::string, std::set<std::string>>;

Faces read_faces(const std::string& readme) {
  static const std::regex header_name("`([a-z_]+\\.h)`");
  Faces faces;
  for (const auto& [layer, text] : layout_items(readme)) {
    const std::size_t begin = text.find("Its face");
    if (begin == std::string::npos) continue;
    const std::string before = without_asides(text.substr(0, begin));
    std::string area;
    for (std::sregex_iterator it(before.begin(), before.end(), area_pattern()), end; it != end;
         ++it) {
      area = (*it)[1];
    }
    if (area.empty()) continue;
    const std::size_t end = text.find("Behind it", begin);
    const std::string face = text.substr(begin, end == std::string::npos ? end : end - begin);
    for (std::sregex_iterator it(face.begin(), face.end(), header_name), last; it != last; ++it) {
      faces[area].insert((*it)[1]);
    }
  }
  return faces;
}

// Every include line under `src` of a header of an area with a face, from a file of another area,
// that is not of the face, as "{file}:{line}: includes \"{path}\", behind the face of {area}/",
// sorted.
std::vector<std::string> behind_faces(const fs::path& src, const Faces& faces) {
  std::vector<std::string> behind;
  for (const Include& include : includes_under(src)) {
    const auto face = faces.find(include.area);
    if (face == faces.end() || face->first == include.from ||
        face->second.contains(include.header)) {
      continue;
    }
    behind.push_back(include.file + ":" + std::to_string(include.line) + ": includes \"" +
                     include.path + "\", behind the face of " + face->first + "/");
  }
  std::ranges::sort(behind);
  return behind;
}

std::string lines_of(const std::vector<std::string>& texts) {
  std::string joined;
  for (const auto& text : texts) joined += "\n  " + text;
  return joined;
}

const fs::path kSourceDir{QO_SOURCE_DIR};

Layers readme_layers() {
  return read_layers(qo::testing::read_file(kSourceDir / "README.md"));
}

TEST(Layers, TheReadmeListsEveryAreaOfTheBackEndInOneLayer) {
  const Layers layers = readme_layers();
  EXPECT_TRUE(layers.problems.empty()) << lines_of(layers.problems);
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(kSourceDir / "src")) {
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  }
  std::set<std::string> listed;
  for (const auto& [area, layer] : layers.areas) listed.insert(area);
  EXPECT_EQ(listed, folders) << "the README's \"## Layout\" list and the folders of src/ differ";
}

TEST(Layers, EveryIncludeOfTheBackEndStaysInItsAreaOrGoesDown) {
  const std::vector<std::string> stray = stray_includes(kSourceDir / "src", readme_layers().areas);
  EXPECT_TRUE(stray.empty()) << "includes against the README's layers, in src/:" << lines_of(stray);
}

TEST(Layers, AnotherAreaIncludesOnlyTheFaceOfTheSecretsFolder) {
  const std::string readme = qo::testing::read_file(kSourceDir / "README.md");
  const Faces faces = read_faces(readme);
  ASSERT_TRUE(faces.contains("secrets")) << "the README's secrets/ entry names no face";
  for (const std::string& header : faces.at("secrets")) {
    EXPECT_TRUE(fs::is_regular_file(kSourceDir / "src" / "secrets" / header)) << header;
  }
  const std::vector<std::string> behind = behind_faces(kSourceDir / "src", faces);
  EXPECT_TRUE(behind.empty()) << "includes behind a folder's face, in src/:" << lines_of(behind);
}

TEST(Layers, FindsAnIncludeBehindAFace) {
  const std::string readme =
      "## Layout\n\n"
      "1. `core/` — errors. Its face (what `app/` reads) is `error.h`.\n"
      "2. `secrets/` (not `core/`) — secrets. Its face is the mask (`mask.h`) and what is\n"
      "   learned (`learned.h`). Behind it: the patterns (`redact.h`).\n"
      "3. `app/` — the wiring.\n";
  EXPECT_EQ(read_faces(readme),
            (Faces{{"core", {"error.h"}}, {"secrets", {"mask.h", "learned.h"}}}));

  qo::testing::ScratchFolder src;
  src.write("secrets/mask.cpp", "#include \"secrets/redact.h\"\n#include \"core/error.h\"\n");
  src.write("app/main.cpp",
            "#include \"secrets/mask.h\"\n#include \"secrets/learned.h\"\n"
            "  #  include \"secrets/redact.h\"\n#include \"core/text.h\"\n"
            "#include \"secrets/sub/mask.h\"\n#include \"app/main.h\"\n");
  EXPECT_EQ(behind_faces(src.path(), read_faces(readme)),
            (std::vector<std::string>{
                "app/main.cpp:3: includes \"secrets/redact.h\", behind the face of secrets/",
                "app/main.cpp:4: includes \"core/text.h\", behind the face of core/",
                "app/main.cpp:5: includes \"secrets/sub/mask.h\", behind the face of secrets/",
            }));
}

TEST(Layers, FindsAnIncludeUpALayerOrBetweenTwoAreasOfOneLayer) {
  const std::string readme =
      "# Project\n\n## Layout\n\nThe areas (`app/` wires them):\n\n"
      "1. `core/` — errors (what `app/` reports).\n"
      "2. `checks/` (the checks), `verify/` (verification; it reads\n"
      "   `core/` only).\n"
      "3. `app/` — the wiring.\n\n"
      "## Next\n\n"
      "4. `late/` — after the layout.\n";
  const Layers layers = read_layers(readme);
  EXPECT_EQ(layers.areas, (LayerTable{{"core", 1}, {"checks", 2}, {"verify", 2}, {"app", 3}}));
  EXPECT_TRUE(layers.problems.empty()) << lines_of(layers.problems);
  EXPECT_EQ(read_layers("## Layout\n\n1. `app/` — one.\n2. `app/` — two.\n").problems,
            std::vector<std::string>{"app/ is named in layers 1 and 2"});

  qo::testing::ScratchFolder src;
  src.write("core/a.h", "#include <net/if.h>\n#include \"core/b.h\"\n#include \"app/main.h\"\n");
  src.write("checks/c.cpp",
            "#include \"core/a.h\"\n  #  include \"verify/d.h\"\n#include \"generated.h\"\n");
  src.write("verify/d.h", "#include \"verify/e.h\"\n#include \"core/a.h\"\n");
  src.write("app/main.cpp", "#include \"checks/c.h\"\n#include \"verify/d.h\"\n");
  src.write("other/x.cpp", "#include \"app/main.h\"\n");
  EXPECT_EQ(stray_includes(src.path(), layers.areas),
            (std::vector<std::string>{
                "checks/c.cpp:2: checks (layer 2) includes \"verify/d.h\" of verify (layer 2)",
                "core/a.h:3: core (layer 1) includes \"app/main.h\" of app (layer 3)",
            }));
}

}  // namespace
}  // namespace qo::layout
