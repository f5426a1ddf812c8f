import { useId, useLayoutEffect, useRef } from "react";

/**
 * For a button that is disabled while the run it starts goes on. The view drops the focus of a
 * disabled button to the page's body, where the focus ring is gone and a screen reader loses its
 * place. A button pressed while it had the focus takes it back once it is enabled again, unless
 * the user has put the focus somewhere else in the meantime.
 *
 * Give the button `id` and call `notePress` first in its click handler.
 */
export function useFocusBackWhenEnabled(disabled: boolean) {
  const id = useId();
  const pressedWithFocus = useRef(false);

  // Before the frame is drawn, so that no frame shows the page without a focused control.
  useLayoutEffect(() => {
    if (disabled || !pressedWithFocus.current) return;
    pressedWithFocus.current = false;
    const button = document.getElementById(id);
    const now = document.activeElement;
    if (button !== null && (now === null || now === document.body || now === button)) button.focus();
  }, [disabled, id]);

  return {
    id,
    notePress: () => {
      pressedWithFocus.current = document.activeElement === document.getElementById(id);
    },
  };
}
