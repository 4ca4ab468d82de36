import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { api } from "../api";
import type { Tag } from "../api";
import { t } from "../i18n";
import type { Key } from "../i18n";
import { href } from "../router";
import { Field, FormDialog } from "./common";

// A tag's style is a colour name of this palette; any other stored text shows as grey.
export const kStyles: { style: string; name: Key }[] = [
  { style: "grey", name: "style.grey" },
  { style: "red", name: "style.red" },
  { style: "orange", name: "style.orange" },
  { style: "yellow", name: "style.yellow" },
  { style: "green", name: "style.green" },
  { style: "teal", name: "style.teal" },
  { style: "blue", name: "style.blue" },
  { style: "purple", name: "style.purple" },
];

export function styleClass(style: string): string {
  return kStyles.some((s) => s.style === style) ? `chip-${style}` : "chip-grey";
}

// With link, the title opens the tag's page.
export function Chip({
  tag,
  link,
  children,
}: {
  tag: Pick<Tag, "id" | "title" | "style">;
  link?: boolean;
  children?: ComponentChildren;
}) {
  return (
    <span class={`chip ${styleClass(tag.style)}`}>
      {link ? (
        <a class="chip-text chip-link" href={href.tag(tag.id)}>
          {tag.title}
        </a>
      ) : (
        <span class="chip-text">{tag.title}</span>
      )}
      {children}
    </span>
  );
}

export function StylePicker({ value, onChange, name }: { value: string; onChange: (s: string) => void; name: string }) {
  return (
    <fieldset class="styles">
      <legend>{t("field.style")}</legend>
      {kStyles.map((s) => (
        <label key={s.style} class={`swatch chip-${s.style}`}>
          <input
            type="radio"
            name={name}
            value={s.style}
            checked={value === s.style}
            onChange={() => onChange(s.style)}
          />
          <span>{t(s.name)}</span>
        </label>
      ))}
    </fieldset>
  );
}

export function NewTag({
  onClose,
  onCreated,
}: {
  onClose: () => void;
  onCreated: (tag: Tag) => Promise<unknown> | void;
}) {
  const [title, setTitle] = useState("");
  const [style, setStyle] = useState("blue");
  return (
    <FormDialog
      title={t("tags.newTitle")}
      submit={t("tags.create")}
      onSubmit={async () => {
        const tag = await api.addTag(title.trim(), style);
        await onCreated(tag);
      }}
      onClose={onClose}
    >
      <Field label={t("field.title")} id="new-tag-title">
        <input id="new-tag-title" required value={title} onInput={(e) => setTitle(e.currentTarget.value)} />
      </Field>
      <StylePicker value={style} onChange={setStyle} name="new-tag-style" />
    </FormDialog>
  );
}
