import { useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import type { JobStream } from "../bridge/types";
import { cx } from "./cx";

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
  className?: string;
}

/** A job's output: the last 2000 lines, following the end unless the reader scrolled up. */
export function LogView({ lines, maxHeight = 240, autoScroll = true, emptyText, className }: LogViewProps) {
  const { t } = useTranslation();
  const boxRef = useRef<HTMLDivElement>(null);
  const nearEnd = useRef(true);

  const hidden = Math.max(0, lines.length - LOG_LINE_LIMIT);
  const shown = hidden > 0 ? lines.slice(hidden) : lines;

  const onScroll = () => {
    const box = boxRef.current;
    if (!box) return;
    nearEnd.current = box.scrollHeight - box.scrollTop - box.clientHeight <= FOLLOW_DISTANCE_PX;
  };

  useLayoutEffect(() => {
    const box = boxRef.current;
    if (box && autoScroll && nearEnd.current) box.scrollTop = box.scrollHeight;
  }, [lines.length, autoScroll]);

  return (
    <div
      ref={boxRef}
      role="log"
      tabIndex={0}
      data-selectable=""
      className={cx("log-view", className)}
      style={{ maxHeight: typeof maxHeight === "number" ? `${maxHeight}px` : maxHeight }}
      onScroll={onScroll}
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
