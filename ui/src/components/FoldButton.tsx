import { ChevronDown, ChevronUp } from "lucide-react";
import { Button, type ButtonProps } from "./Button";
import { Icon } from "./Icon";

export interface FoldButtonProps extends Omit<ButtonProps, "onClick" | "leftIcon" | "size"> {
  /** What the button folds is shown. */
  open: boolean;
  onToggle: () => void;
}

/** The small button that shows or hides a part below it; its chevron says which. */
export function FoldButton({ open, onToggle, variant = "ghost", ...rest }: FoldButtonProps) {
  return (
    <Button
      {...rest}
      variant={variant}
      size="sm"
      aria-expanded={open}
      leftIcon={<Icon of={open ? ChevronUp : ChevronDown} />}
      onClick={onToggle}
    />
  );
}
