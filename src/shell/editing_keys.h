#pragma once

#include <gdk/gdk.h>

#include <span>

namespace qo::shell {

// The editing command a key press asks for in a text field.
enum class EditingKey { None, Undo, Redo };

// Ctrl+Z undoes; Ctrl+Y and Ctrl+Shift+Z redo. A key counts by the Latin letter it gives: its own
// keyval when that is one, else the first Latin letter the same key gives in another group of the
// keymap (`group_keyvals`: the key's keyvals at its base level, group by group), so that the keys
// work under any layout, also one without Latin letters.
EditingKey editing_key_for(guint keyval, GdkModifierType state,
                           std::span<const guint> group_keyvals);

// The same for a key event, read with the keymap of its display.
EditingKey editing_key_of(const GdkEventKey& event);

}  // namespace qo::shell
