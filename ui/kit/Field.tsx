// Form fields: a labelled field with its error or hint, text inputs, the date picker, and the
// error notice of a failed save.
import type { ComponentChildren, JSX } from 'preact';

import { NOT_SAVED, SAVE_FAILED } from './save';
import './kit.css';

export interface FieldProps {
  label: ComponentChildren;
  // The id of the control the label names; without it the label is plain text.
  for?: string;
  // Quieter words after the label, such as "· optional".
  soft?: string;
  error?: string | null;
  hint?: ComponentChildren;
  class?: string;
  children: ComponentChildren;
}

export function Field({ label, for: htmlFor, soft, error, hint, class: extra, children }: FieldProps): JSX.Element {
  const text = (
    <>
      {label}
      {soft && <span class="field-label-soft"> {soft}</span>}
    </>
  );
  return (
    <div class={`field${extra ? ` ${extra}` : ''}`}>
      {htmlFor ? (
        <label class="field-label" for={htmlFor}>
          {text}
        </label>
      ) : (
        <div class="field-label">{text}</div>
      )}
      {children}
      {error ? <div class="field-error">{error}</div> : hint ? <div class="field-hint">{hint}</div> : null}
    </div>
  );
}

export interface TextInputProps extends Omit<JSX.InputHTMLAttributes<HTMLInputElement>, 'class' | 'onInput' | 'value'> {
  value: string;
  onValue(text: string): void;
  invalid?: boolean;
  class?: string;
}

export function TextInput({ value, onValue, invalid, class: extra, type = 'text', ...rest }: TextInputProps): JSX.Element {
  return (
    <input
      class={`input${invalid ? ' invalid' : ''}${extra ? ` ${extra}` : ''}`}
      type={type}
      autoComplete="off"
      value={value}
      aria-invalid={invalid || undefined}
      onInput={(event) => onValue(event.currentTarget.value)}
      {...rest}
    />
  );
}

export interface DateFieldProps {
  value: string;
  onValue(iso: string): void;
  // What an emptied field goes back to.
  fallback: string;
  max?: string;
  min?: string;
  disabled?: boolean;
  id?: string;
}

// A native date picker; clearing it puts `fallback` back.
export function DateField({ value, onValue, fallback, max, min, disabled, id }: DateFieldProps): JSX.Element {
  const onInput = (event: JSX.TargetedEvent<HTMLInputElement, Event>) => {
    const input = event.currentTarget;
    if (!input.value) {
      input.value = fallback;
      onValue(fallback);
    } else {
      onValue(input.value);
    }
  };
  return (
    <input
      id={id}
      class="input input-date"
      type="date"
      value={value}
      max={max}
      min={min}
      required
      disabled={disabled}
      onInput={onInput}
      onChange={onInput}
    />
  );
}

// The notice of a failed save: the standard sentence and, below it, what went wrong.
export function SaveError({ detail, message = SAVE_FAILED }: { detail?: string | null; message?: string }): JSX.Element {
  // A change the store refused says so in its own words ("Not saved: the disk is full").
  if (detail?.startsWith(NOT_SAVED)) {
    message = detail;
    detail = null;
  }
  return (
    <div class="notice notice-error" role="alert">
      <div>{message}</div>
      {detail && <code class="notice-detail">{detail}</code>}
    </div>
  );
}
