#pragma once

// The registry store's file format, the JSON object `JsonRegistryStore` describes.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/registry_model.h"

namespace qo::platform::registry {

// The store file's text for the model: hives, keys and values in stored order.
std::string store_text(const Model& model);

// The model the store file's text holds, or an `Io` error naming `file` with why the text is not
// of the store's form (for a syntax error its position and kind, never the file's content).
Result<Model> parse_store(std::string_view text, const std::filesystem::path& file);

}  // namespace qo::platform::registry
