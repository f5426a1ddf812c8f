#pragma once

// The registry store's content as one read of its file found it, held in memory.

#include "core/result.h"
#include "platform/registry.h"
#include "platform/registry_model.h"

namespace qo::platform::registry {

// Answers look-ups from the content it holds and makes changes to that content only (`changed`
// tells whether one was made); what a command looks at, and what a change edits before the store
// writes it back. A copy of a store that could not be read answers that error to every look-up
// and change.
class RegistryCopy final : public RegistryStore {
 public:
  explicit RegistryCopy(Result<Model> content) : content_(std::move(content)) {}

  Result<std::vector<std::string>> list_subkeys(RegistryRoot root,
                                                std::string_view key) const override;
  Result<std::vector<NamedRegistryValue>> list_values(RegistryRoot root,
                                                      std::string_view key) const override;
  Result<std::vector<RegistrySubkey>> list_subkeys_with_values(RegistryRoot root,
                                                               std::string_view key) const override;
  Result<std::optional<RegistryValue>> read_value(RegistryRoot root, std::string_view key,
                                                  std::string_view name) const override;
  Status write_value(RegistryRoot root, std::string_view key, std::string_view name,
                     const RegistryValue& value) override;
  Status delete_value(RegistryRoot root, std::string_view key, std::string_view name) override;
  std::shared_ptr<const RegistryReader> read_all() const override;
  Status update(const std::function<Status(RegistryStore& held)>& body) override;

  bool changed() const { return changed_; }
  // The content; only for a copy that holds one.
  const Model& model() const { return content_.value(); }

 private:
  // The stored key `key` names, or why there is none to look in.
  Result<const StoredKey*> stored_key(RegistryRoot root, std::string_view key) const;

  Result<Model> content_;
  bool changed_ = false;
};

}  // namespace qo::platform::registry
