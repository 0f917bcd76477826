// The button a screen shows to open its conversation with the assistant.
import { RobotOutlined } from '@ant-design/icons';
import { Button, Tooltip, type ButtonProps } from 'antd';
import { openAssistant } from './layer';

export interface AssistantButtonProps {
  /** the button's name, "Открыть AI-ассистент (Ctrl+L)", from the screen's texts */
  label: string;
  sessionKey: string;
  size?: ButtonProps['size'];
  className?: string;
}

export function AssistantButton({ label, sessionKey, size, className }: AssistantButtonProps) {
  return (
    <Tooltip title={label}>
      <Button
        size={size}
        className={className ?? 'zevu-assistant-button'}
        icon={<RobotOutlined />}
        aria-label={label}
        onClick={() => openAssistant({ sessionKey })}
      />
    </Tooltip>
  );
}
