import { useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import type { JobStream } from "../bridge/types";
import { cx } from "./cx";
import { keyName } from "./keyName";

export const LOG_LINE_LIMIT = 2000;
export const FOLLOW_DISTANCE_PX = 24;

export interface LogLine {
  stream: JobStream;
  line: string;
}

export interface LogViewProps {
  lines: LogLine[];
  maxHeight?: number | string;
  autoScroll?: boolean;
  emptyText?: string;
  /** The box's accessible name: whose output it shows. */
  label?: string;
  className?: string;
}

/** Keys that scroll a box towards its start. */
const KEYS_UP = new Set(["ArrowUp", "PageUp", "Home"]);

/** Whether the document's selection holds some of what the box shows. */
function selectsWithin(box: HTMLElement): boolean {
  const selection = document.getSelection();
  if (selection === null || selection.isCollapsed || selection.rangeCount === 0) return false;
  for (let index = 0; index < selection.rangeCount; index += 1) {
    if (selection.getRangeAt(index).intersectsNode(box)) return true;
  }
  return false;
}

/** Follows a box's end as its content grows: `keep` after each change of the content. */
export interface EndFollower {
  /** Scrolls the box to its end when it follows it. */
  keep(): void;
  /** Follows the end again, as for a new output. */
  restart(): void;
  stop(): void;
}

/**
 * Follows the end of a box that streams, until the user takes the view: a turn of the wheel or a key
 * towards the start, a press on its scrollbar or text (held while the button is), a selection of
 * some of its text, or a scroll of it towards its start stop the following at once, before the next
 * line can pull the view back; a smooth scroll has moved a pixel or two when that line comes. What
 * the user does is read from the input itself, not from where a later scroll event finds the box.
 *
 * The following resumes when a gesture of the user's ends at the end: a scroll (the wheel, keys, a
 * click in the track) that lands within 24 px of the end, End pressed on it, or a press on the
 * scrollbar whose last scroll landed there, judged at the release. Each scroll is judged against
 * the end as it stood when the scroll was made, not when its event comes or the button is let go:
 * lines arriving fast run the end on meanwhile (or, past the cap, move the lines the view shows
 * up), and a drag of the thumb past the track's foot would otherwise never catch the end. A scroll
 * towards the end made before lines came, whose event is still to come, is taken in as those lines
 * are, and the view stays where it took it.
 *
 * A view the user took stays on the lines it shows while lines are dropped above them (a log past
 * its cap): the line at the view's top is noted, and after each change of the content the box
 * scrolls by as much as that line moved, before the change is drawn. The text under a held pointer
 * stays under it, so a drag selects the lines it is drawn over.
 */
export function followEnd(box: HTMLElement): EndFollower {
  let following = true;
  // Where the box stood, and its end, when it was last looked at (a scroll event, a change of the
  // content): a scroll towards the start, and where the end stood when the user scrolled.
  let lastTop = box.scrollTop;
  let lastEnd = 0;
  // Where this follower scrolled the box to: its scroll event is its own.
  let ownTop: number | null = null;
  // The primary button is held on the box: whether the box followed at the press, whether the user
  // scrolled it since, and whether that scroll's last move landed at the end.
  let press: { following: boolean; moved: boolean; atEnd: boolean } | null = null;
  // The document's selection held some of the box's text.
  let selecting = false;

  // The line at the top of the view: how far below the content's top it stood, and how far below
  // the view's top.
  let anchor: { line: Element; at: number; offset: number } | null = null;

  const end = () => Math.max(0, box.scrollHeight - box.clientHeight);
  const nearEnd = () => end() - box.scrollTop <= FOLLOW_DISTANCE_PX;
  const viewTop = () => box.getBoundingClientRect().top + box.clientTop;
  const inView = (line: Element) => line.getBoundingClientRect().top - viewTop();

  /** The first of the box's lines that reaches into the view; they stand one under the other. */
  const lineAtTop = (top: number): Element | null => {
    const lines = box.children;
    let low = 0;
    let high = lines.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (lines[middle]!.getBoundingClientRect().bottom <= top) low = middle + 1;
      else high = middle;
    }
    return lines[low] ?? null;
  };
  /** Notes where the box stands now. */
  const look = () => {
    lastTop = box.scrollTop;
    lastEnd = end();
    const line = lineAtTop(viewTop());
    const offset = line === null ? 0 : inView(line);
    anchor = line === null ? null : { line, at: offset + box.scrollTop, offset };
  };
  const scrollTo = (top: number) => {
    const before = box.scrollTop;
    box.scrollTop = top;
    if (box.scrollTop !== before) ownTop = box.scrollTop;
  };
  const hold = () => {
    following = false;
  };

  /** A scroll the user made, to `top`, while the box's end stood at `endThen`. */
  const userScrolled = (top: number, endThen: number) => {
    const atEnd = endThen - top <= FOLLOW_DISTANCE_PX;
    if (top < lastTop) hold();
    if (press !== null) {
      press.moved = true;
      press.atEnd = atEnd;
    } else if (top > lastTop && atEnd) following = true;
  };
  /**
   * Takes in a scroll made since the box was last looked at, while its end stood at `endThen`: a
   * scroll of the user's, unless the box shows the end of what shrank under it.
   */
  const catchUp = (endThen: number) => {
    const top = box.scrollTop;
    if (top === lastTop) return;
    const clamped = top < lastTop && end() < lastTop && top >= end() - 1;
    if (!clamped) userScrolled(top, endThen);
    lastTop = top;
  };

  const keep = () => {
    // A scroll towards the end whose event is still to come was made against the content before
    // this change: the user's, kept as it is. One towards the start is not judged here: the user's
    // input held the view already, and the box itself moves up when the lines dropped above are
    // laid out before the ones added below (its end shrinks for a moment).
    const towardsEnd = box.scrollTop > lastTop;
    if (towardsEnd) catchUp(lastEnd);
    if (following) {
      scrollTo(box.scrollHeight);
    } else if (anchor !== null && anchor.line.isConnected) {
      // A line dropped with the lines above it leaves nothing to hold: the view stays where it is.
      const moved = towardsEnd ? inView(anchor.line) + box.scrollTop - anchor.at : inView(anchor.line) - anchor.offset;
      if (Math.abs(moved) >= 0.5) scrollTo(box.scrollTop + moved);
    }
    look();
  };

  const onWheel = (event: WheelEvent) => {
    if (event.deltaY < 0 && !event.ctrlKey && box.scrollTop > 0) hold();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== box || event.altKey || event.metaKey) return;
    const key = keyName(event);
    // End asks for the box's end: it follows it from now on, however fast lines come meanwhile,
    // and the key scrolls nothing around it.
    if (key === "End") {
      event.preventDefault();
      following = true;
      keep();
      return;
    }
    if (event.ctrlKey) return;
    if ((KEYS_UP.has(key) || (key === " " && event.shiftKey)) && box.scrollTop > 0) hold();
  };
  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    catchUp(end());
    press = { following, moved: false, atEnd: false };
    hold();
  };
  const onPointerUp = () => {
    if (press === null) return;
    // The last move of a drag may have scrolled the box without its event yet.
    catchUp(end());
    const { following: before, moved, atEnd } = press;
    press = null;
    if (selectsWithin(box)) return;
    // A press that scrolled and selected nothing (a click to focus the box) leaves the following as
    // it was; one that scrolled the view (the scrollbar) follows if its last scroll reached the end.
    following = moved ? atEnd : before;
    keep();
  };
  const onSelectionChange = () => {
    const now = selectsWithin(box);
    if (now === selecting) return;
    selecting = now;
    if (now) hold();
    else if (press === null && nearEnd()) {
      following = true;
      keep();
    }
  };
  const onScroll = () => {
    const own = ownTop !== null && box.scrollTop === ownTop;
    ownTop = null;
    // No lines came since the scroll was made (they would have taken it in): the end is where it was.
    if (own) lastTop = box.scrollTop;
    else catchUp(end());
    look();
  };

  const listening: [EventTarget, string, EventListener, AddEventListenerOptions][] = [
    [box, "wheel", onWheel as EventListener, { passive: true }],
    [box, "keydown", onKeyDown as EventListener, {}],
    [box, "pointerdown", onPointerDown as EventListener, {}],
    [box, "scroll", onScroll, {}],
    [document, "pointerup", onPointerUp, { capture: true }],
    [document, "pointercancel", onPointerUp, { capture: true }],
    [document, "selectionchange", onSelectionChange, {}],
  ];
  for (const [target, type, listener, options] of listening) target.addEventListener(type, listener, options);
  look();
  return {
    keep,
    restart: () => {
      following = true;
      keep();
    },
    stop: () => {
      for (const [target, type, listener, options] of listening) target.removeEventListener(type, listener, options);
    },
  };
}

/** A job's output: the last 2000 lines, following the end until the reader takes the view. */
export function LogView({ lines, maxHeight = 240, autoScroll = true, emptyText, label, className }: LogViewProps) {
  const { t } = useTranslation();
  const boxRef = useRef<HTMLDivElement>(null);
  const follower = useRef<EndFollower | null>(null);
  const count = useRef(lines.length);

  const hidden = Math.max(0, lines.length - LOG_LINE_LIMIT);
  const shown = hidden > 0 ? lines.slice(hidden) : lines;

  useLayoutEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    const made = followEnd(box);
    follower.current = made;
    return () => {
      made.stop();
      follower.current = null;
    };
  }, []);

  useLayoutEffect(() => {
    const made = follower.current;
    if (!made) return;
    // Fewer lines than before: a new output, followed from its start.
    const fresh = lines.length < count.current;
    count.current = lines.length;
    if (!autoScroll) return;
    if (fresh) made.restart();
    else made.keep();
  }, [lines.length, autoScroll]);

  return (
    <div
      ref={boxRef}
      role="log"
      tabIndex={0}
      aria-label={label ?? t("ui.log.label")}
      data-selectable=""
      className={cx("log-view", className)}
      style={{ maxHeight: typeof maxHeight === "number" ? `${maxHeight}px` : maxHeight }}
    >
      {lines.length === 0 ? (
        <div className="log-view__empty">{emptyText ?? t("ui.log.empty")}</div>
      ) : (
        <>
          {hidden > 0 && <div className="log-view__truncated">{t("ui.log.truncated", { replace: { count: hidden } })}</div>}
          {shown.map((entry, index) => (
            <div key={hidden + index} className={cx("log-view__line", `log-view__line--${entry.stream}`)}>
              {entry.line === "" ? " " : entry.line}
            </div>
          ))}
        </>
      )}
    </div>
  );
}
