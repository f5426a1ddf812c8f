import { ExternalLink as ExternalLinkIcon } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../bridge/api";
import { Button, useOneOpeningAtATime, type ButtonSize } from "./Button";
import { cx } from "./cx";
import { Icon } from "./Icon";
import { maskUrlPasswords } from "./urlPassword";

export interface ExternalLinkProps {
  /** The address as shown in the tooltip (a password masked); also what is opened unless `opens` is given. */
  href: string;
  /** The address handed to the opener, when it is written differently from `href`. */
  opens?: string;
  children: ReactNode;
  variant?: "inline" | "button";
  size?: ButtonSize;
  className?: string;
  [attribute: `data-${string}`]: string | undefined;
}

/**
 * Opens a web address in the user's browser. The page never navigates its own
 * window: the address goes to the back end's open_external, once per press.
 */
export function ExternalLink({ href, opens, children, variant = "inline", size = "sm", className, ...rest }: ExternalLinkProps) {
  const { t } = useTranslation();
  const [failed, setFailed] = useState(false);
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const onClick = () => {
    setFailed(false);
    return api.openExternal(opens ?? href).catch(() => {
      if (open.current) setFailed(true);
    });
  };
  const openOnce = useOneOpeningAtATime(onClick);
  const shown = maskUrlPasswords(href, "value");
  const tooltip = failed ? t("ui.openLinkFailed", { replace: { url: shown } }) : shown;

  if (variant === "button") {
    return (
      <Button
        {...rest}
        variant="secondary"
        size={size}
        title={tooltip}
        data-failed={failed || undefined}
        className={className}
        opensOutside
        leftIcon={<Icon of={ExternalLinkIcon} />}
        onClick={onClick}
      >
        {children}
      </Button>
    );
  }
  return (
    <button
      {...rest}
      type="button"
      title={tooltip}
      data-failed={failed || undefined}
      data-opens-outside=""
      className={cx("ext-link", failed && "ext-link--failed", className)}
      onClick={openOnce}
    >
      {children}
      <Icon of={ExternalLinkIcon} className="ext-link__icon" />
      <span className="visually-hidden">{t("ui.opensInBrowser")}</span>
    </button>
  );
}
