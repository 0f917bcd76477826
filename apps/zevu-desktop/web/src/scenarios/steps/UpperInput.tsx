// A text field that upper-cases its letters while typing, the cursor
// keeping its place; the text is written when the field is left.
import { Input, type InputProps, type InputRef } from 'antd';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

export function UpperInput({ value, onCommit, ...rest }: Omit<InputProps, 'value' | 'onChange' | 'onBlur'> & { value: string | null | undefined; onCommit: (text: string) => void }) {
  const [text, setText] = useState(value ?? '');
  const ref = useRef<InputRef>(null);
  const caret = useRef<[number, number] | null>(null);
  useEffect(() => setText(value ?? ''), [value]);
  useLayoutEffect(() => {
    const el = ref.current?.input;
    if (el && caret.current && document.activeElement === el) el.setSelectionRange(caret.current[0], caret.current[1]);
    caret.current = null;
  }, [text]);
  return (
    <Input
      {...rest}
      ref={ref}
      value={text}
      onChange={(e) => {
        caret.current = [e.target.selectionStart ?? e.target.value.length, e.target.selectionEnd ?? e.target.value.length];
        setText(e.target.value.toUpperCase());
      }}
      onBlur={() => {
        if (text !== (value ?? '')) onCommit(text);
      }}
    />
  );
}
