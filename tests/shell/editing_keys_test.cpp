/*
 * Runs a table of key presses through editing_key_for and compares the answers with Undo, Redo or
 * None. A row gives the key value the press produced, the modifier bits held with it, and the
 * values the same key has in the keyboard groups. The rows pin down which modifiers are ignored,
 * which ones turn the press into None, and when the group values decide because the pressed value
 * is no Latin letter.
 */
#include "shell/editing_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace qo::shell {
namespace {

struct KeyCase {
  const char* what;
  guint keyval;
  // Kept as a plain integer because OR-ing GDK mask constants yields an integer in C++; the loop
  // casts it back to GdkModifierType.
  guint state;
  // Holds the values without Shift: Ctrl+Shift+Z has GDK_KEY_Z as its keyval but GDK_KEY_z here.
  std::vector<guint> group_keyvals;
  EditingKey expected;
};

TEST(EditingKeys, ReadsUndoAndRedoByTheLetterInAnyGroup) {
  constexpr guint kCtrl = GDK_CONTROL_MASK;
  constexpr guint kShift = GDK_SHIFT_MASK;
  const std::vector<KeyCase> cases = {
      {"Ctrl+Z", GDK_KEY_z, kCtrl, {GDK_KEY_z}, EditingKey::Undo},
      {"Ctrl+Z with Caps Lock and Num Lock",
       GDK_KEY_Z,
       kCtrl | GDK_LOCK_MASK | GDK_MOD2_MASK,
       {GDK_KEY_z},
       EditingKey::Undo},
      {"Ctrl+Y", GDK_KEY_y, kCtrl, {GDK_KEY_y}, EditingKey::Redo},
      {"Ctrl+Shift+Z", GDK_KEY_Z, kCtrl | kShift, {GDK_KEY_z}, EditingKey::Redo},
      {"Ctrl+Shift+Y", GDK_KEY_Y, kCtrl | kShift, {GDK_KEY_y}, EditingKey::None},
      // The letter the group in use gives wins over what the same key gives in another group.
      {"Ctrl+Y on a key that is Z in another group",
       GDK_KEY_y,
       kCtrl,
       {GDK_KEY_y, GDK_KEY_z},
       EditingKey::Redo},
      // A layout without Latin letters: the same key's letter in another group.
      {"Ctrl+Z, Russian group",
       GDK_KEY_Cyrillic_ya,
       kCtrl,
       {GDK_KEY_Cyrillic_ya, GDK_KEY_z},
       EditingKey::Undo},
      {"Ctrl+Shift+Z, Russian group",
       GDK_KEY_Cyrillic_YA,
       kCtrl | kShift,
       {GDK_KEY_Cyrillic_ya, GDK_KEY_z},
       EditingKey::Redo},
      {"Ctrl+Y, Greek group",
       GDK_KEY_Greek_upsilon,
       kCtrl,
       {GDK_KEY_Greek_upsilon, GDK_KEY_y},
       EditingKey::Redo},
      // Not these keys.
      {"Z alone", GDK_KEY_z, 0, {GDK_KEY_z}, EditingKey::None},
      {"Shift+Z", GDK_KEY_Z, kShift, {GDK_KEY_z}, EditingKey::None},
      {"Ctrl+Alt+Z", GDK_KEY_z, kCtrl | GDK_MOD1_MASK, {GDK_KEY_z}, EditingKey::None},
      {"Ctrl+Super+Z", GDK_KEY_z, kCtrl | GDK_SUPER_MASK, {GDK_KEY_z}, EditingKey::None},
      {"Ctrl+Super+Z as X11 sends it",
       GDK_KEY_z,
       kCtrl | GDK_MOD4_MASK,
       {GDK_KEY_z},
       EditingKey::None},
      {"Ctrl+X", GDK_KEY_x, kCtrl, {GDK_KEY_x}, EditingKey::None},
      {"Ctrl+Cyrillic, no Latin group",
       GDK_KEY_Cyrillic_ya,
       kCtrl,
       {GDK_KEY_Cyrillic_ya},
       EditingKey::None},
  };
  for (const KeyCase& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, so the streamed name is what tells
    // which row failed.
    EXPECT_EQ(editing_key_for(c.keyval, static_cast<GdkModifierType>(c.state), c.group_keyvals),
              c.expected)
        << c.what;
  }
}

}  // namespace
}  // namespace qo::shell
