// The back end's include lines held to the layers of the README's layout: an area includes only
// its own folder and the areas of lower layers, never a higher layer or another area of its own.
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

// The numbered list under "## Layout": item N holds the areas it names as folders in backticks
// ("`core/`") outside parentheses; an item goes on over its indented lines.
Layers read_layers(const std::string& readme) {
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
  static const std::regex area_name("`([a-z_]+)/`");
  Layers layers;
  for (const auto& [layer, text] : items) {
    const std::string kept = without_asides(text);
    for (std::sregex_iterator it(kept.begin(), kept.end(), area_name), end; it != end; ++it) {
      const auto [entry, added] = layers.areas.emplace((*it)[1], layer);
      if (!added && entry->second != layer) {
        layers.problems.push_back(entry->first + "/ is named in layers " +
                                  std::to_string(entry->second) + " and " + std::to_string(layer));
      }
    }
  }
  return layers;
}

// Every include line under `src` that leaves its area for a higher layer or for another area of
// the same layer, as "{file}:{line}: {area} (layer N) includes \"{path}\" of {area} (layer M)",
// sorted. Includes that name no area (library or generated headers) are not the layers' business.
std::vector<std::string> stray_includes(const fs::path& src, const LayerTable& layers) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"(([a-z_]+)/[^"]*)")re");
  std::vector<std::string> stray;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const fs::path file = entry.path().lexically_relative(src);
    const auto from = layers.find(file.begin()->string());
    if (from == layers.end()) continue;  // an unlisted folder fails the README test
    std::istringstream lines(qo::testing::read_file(entry.path()));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      std::smatch include;
      if (!std::regex_search(line, include, include_line)) continue;
      const auto to = layers.find(include[2]);
      if (to == layers.end() || to == from || to->second < from->second) continue;
      stray.push_back(file.string() + ":" + std::to_string(number) + ": " + from->first +
                      " (layer " + std::to_string(from->second) + ") includes \"" +
                      include[1].str() + "\" of " + to->first + " (layer " +
                      std::to_string(to->second) + ")");
    }
  }
  std::ranges::sort(stray);
  return stray;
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
