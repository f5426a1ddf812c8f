#include "shell/editing_keys.h"

#include <vector>

namespace qo::shell {
namespace {

// The lower-case Latin letter a keyval gives, or 0.
guint latin_letter(guint keyval) {
  const guint lower = gdk_keyval_to_lower(keyval);
  return lower >= GDK_KEY_a && lower <= GDK_KEY_z ? lower : 0;
}

}  // namespace

EditingKey editing_key_for(guint keyval, GdkModifierType state,
                           std::span<const guint> group_keyvals) {
  // Caps Lock and Num Lock do not count; Alt, the logo key (Super) or any other modifier of a
  // shortcut besides Ctrl and Shift makes it another shortcut.
  constexpr guint kShortcutModifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK |
                                       GDK_MOD4_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK |
                                       GDK_META_MASK;
  const guint held = state & kShortcutModifiers;
  const bool shift = (held & GDK_SHIFT_MASK) != 0;
  if ((held & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return EditingKey::None;
  guint letter = latin_letter(keyval);
  for (auto it = group_keyvals.begin(); letter == 0 && it != group_keyvals.end(); ++it) {
    letter = latin_letter(*it);
  }
  if (letter == GDK_KEY_z) return shift ? EditingKey::Redo : EditingKey::Undo;
  if (letter == GDK_KEY_y && !shift) return EditingKey::Redo;
  return EditingKey::None;
}

EditingKey editing_key_of(const GdkEventKey& event) {
  GdkDisplay* display =
      event.window != nullptr ? gdk_window_get_display(event.window) : gdk_display_get_default();
  std::vector<guint> base;
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  if (display != nullptr &&
      gdk_keymap_get_entries_for_keycode(gdk_keymap_get_for_display(display),
                                         event.hardware_keycode, &keys, &keyvals, &count)) {
    for (gint i = 0; i < count; ++i) {
      if (keys[i].level == 0) base.push_back(keyvals[i]);
    }
    g_free(keys);
    g_free(keyvals);
  }
  return editing_key_for(event.keyval, static_cast<GdkModifierType>(event.state), base);
}

}  // namespace qo::shell
