// Labelled form rows, for every form of the interface: the label names its
// control through for/id (so a screen reader, and a test's getByLabel, find
// the field by its label), and a shown problem is tied to the control as its
// description, with the control marked invalid.
import { Form, type FormItemProps } from 'antd';
import { cloneElement, isValidElement, type ReactElement, type ReactNode } from 'react';

export interface FieldRowProps extends Omit<FormItemProps, 'htmlFor' | 'label' | 'help' | 'children' | 'name' | 'validateStatus'> {
  /** the control's id: the one element inside that the label names */
  id: string;
  label: ReactNode;
  /** the problem to show under the control, if any */
  help?: ReactNode;
  /** the control; it gets `id` from the caller, and the problem's description from here */
  children: ReactElement<{ id?: string; 'aria-invalid'?: boolean; 'aria-describedby'?: string }>;
  'data-field'?: string;
}

/** The id of the problem shown under a control. */
export const helpId = (id: string) => `${id}-help`;

export function FieldRow({ id, label, help, children, ...rest }: FieldRowProps) {
  const control = isValidElement(children) && help ? cloneElement(children, { 'aria-invalid': true, 'aria-describedby': helpId(id) }) : children;
  return (
    <Form.Item
      {...rest}
      label={label}
      htmlFor={id}
      validateStatus={help ? 'error' : undefined}
      help={help ? <span id={helpId(id)}>{help}</span> : undefined}
    >
      {control}
    </Form.Item>
  );
}
