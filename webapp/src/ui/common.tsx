import type { ComponentChildren, JSX } from "preact";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { sentence, smallPicture } from "../api";
import { t } from "../i18n";

// Loads data for a page; reload() runs the loader again.
export function useLoad<T>(load: () => Promise<T>, deps: unknown[]) {
  const [state, setState] = useState<{ data: T | null; error: unknown; loading: boolean }>({
    data: null,
    error: null,
    loading: true,
  });
  const [tick, setTick] = useState(0);
  useEffect(() => {
    let live = true;
    setState((s) => ({ ...s, loading: true }));
    load().then(
      (data) => live && setState({ data, error: null, loading: false }),
      (error) => live && setState({ data: null, error, loading: false }),
    );
    return () => {
      live = false;
    };
  }, [...deps, tick]);
  const reload = useCallback(() => setTick((n) => n + 1), []);
  return { ...state, reload };
}

// Runs an action, keeping its failure as a sentence to show beside the control that started it.
export function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(async (f: () => Promise<unknown>): Promise<boolean> => {
    setBusy(true);
    setError(null);
    try {
      await f();
      return true;
    } catch (e) {
      setError(sentence(e));
      return false;
    } finally {
      setBusy(false);
    }
  }, []);
  return { busy, error, run, setError };
}

export function ErrorLine({ error }: { error: unknown }) {
  if (!error) return null;
  return (
    <p class="error" role="alert">
      {typeof error === "string" ? error : sentence(error)}
    </p>
  );
}

// The whole page when what it shows could not be read (gone, or the service failed).
export function Unavailable({ title, error }: { title: string; error: unknown }) {
  return (
    <main class="page" id="main">
      <h1>{title}</h1>
      <ErrorLine error={error} />
    </main>
  );
}

export function Loading() {
  return (
    <p class="muted loading" role="status">
      {t("common.loading")}
    </p>
  );
}

const kIcons = {
  home: "M3 11.5 12 4l9 7.5V20a1 1 0 0 1-1 1h-5v-6h-6v6H4a1 1 0 0 1-1-1z",
  places: "M4 5h6l2 2h8v12H4z",
  search:
    "M10.5 4a6.5 6.5 0 1 0 4 11.6l4.2 4.2 1.4-1.4-4.2-4.2A6.5 6.5 0 0 0 10.5 4zm0 2a4.5 4.5 0 1 1 0 9 4.5 4.5 0 0 1 0-9z",
  tag: "M3 12V4h8l10 10-8 8zM7.5 6A1.5 1.5 0 1 0 7.5 9 1.5 1.5 0 0 0 7.5 6z",
  label:
    "M4 4h7v7H4zm2 2v3h3V6zm7-2h7v7h-7zm2 2v3h3V6zM4 13h7v7H4zm2 2v3h3v-3zm8-2h2v2h-2zm4 0h2v4h-2zm-4 4h2v3h-2zm2 2h4v1h-4z",
  user: "M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zm-8 8c0-4 4-6 8-6s8 2 8 6z",
  thing: "M4 8l8-4 8 4v8l-8 4-8-4zm8 2 6-3M12 10 6 7m6 3v9",
  chevron: "M9 6l6 6-6 6",
  back: "M15 6l-6 6 6 6",
  zoom: "M10.5 4a6.5 6.5 0 1 0 4 11.6l4.2 4.2 1.4-1.4-4.2-4.2A6.5 6.5 0 0 0 10.5 4zm0 2a4.5 4.5 0 1 1 0 9 4.5 4.5 0 0 1 0-9zM9.5 8h2v1.5H13v2h-1.5V13h-2v-1.5H8v-2h1.5z",
  more: "M6 10.5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3zm6 0a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3zm6 0a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3z",
  plus: "M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z",
  photo: "M4 7h3l2-2h6l2 2h3v12H4zm8 3a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7z",
  bell: "M12 3a6 6 0 0 0-6 6v4l-2 3h16l-2-3V9a6 6 0 0 0-6-6zm-2 15a2 2 0 0 0 4 0z",
  close: "M6.4 5 12 10.6 17.6 5 19 6.4 13.4 12l5.6 5.6-1.4 1.4-5.6-5.6L6.4 19 5 17.6l5.6-5.6L5 6.4z",
  check: "M9.5 16.2 5.3 12l-1.4 1.4 5.6 5.6L20.1 8.4 18.7 7z",
  scan: "M3 3h6v2H5v4H3zm12 0h6v6h-2V5h-4zM3 15h2v4h4v2H3zm16 0h2v6h-6v-2h4zM7 11h10v2H7z",
  document: "M6 3h8l5 5v13H6zm7 1.5V9h4.5M8.5 12h8v1.5h-8zm0 3h8v1.5h-8z",
};
export type IconName = keyof typeof kIcons;

export function Icon({ name, size = 24 }: { name: IconName; size?: number }) {
  return (
    <svg class="icon" width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path d={kIcons[name]} />
    </svg>
  );
}

// A photograph in a list: the small picture, else the full file (photographs stored before
// small pictures existed), else a plain tile.
export function Thumb({
  image,
  size = 48,
  icon = "thing",
  small = false,
}: {
  image: string | null;
  size?: number;
  icon?: IconName;
  small?: boolean;
}) {
  const first = small ? 1 : 0;
  const [stage, setStage] = useState(first);
  useEffect(() => setStage(first), [image]);
  if (!image || stage > 1) {
    return (
      <span class="thumb empty" style={{ width: size, height: size }}>
        <Icon name={icon} size={Math.round(size / 2)} />
      </span>
    );
  }
  return (
    <img
      class="thumb"
      src={stage === 0 ? smallPicture(image) : image}
      width={size}
      height={size}
      alt=""
      loading="lazy"
      decoding="async"
      onError={() => setStage((s) => s + 1)}
    />
  );
}

// Rows of one fixed height, drawn only where the window shows them, so a list of thousands
// costs what a screenful costs.
export function VirtualList<T>({
  items,
  rowHeight,
  row,
  label,
}: {
  items: T[];
  rowHeight: number;
  row: (item: T, index: number) => JSX.Element;
  label?: string;
}) {
  const box = useRef<HTMLUListElement>(null);
  const [range, setRange] = useState<[number, number]>([0, Math.min(items.length, 40)]);
  useLayoutEffect(() => {
    const update = () => {
      const el = box.current;
      if (!el) return;
      const top = el.getBoundingClientRect().top;
      const first = Math.max(0, Math.floor(-top / rowHeight) - 10);
      const last = Math.min(items.length, Math.ceil((innerHeight - top) / rowHeight) + 10);
      setRange((r) => (r[0] === first && r[1] === last ? r : [first, Math.max(first, last)]));
    };
    update();
    addEventListener("scroll", update, { passive: true });
    addEventListener("resize", update);
    return () => {
      removeEventListener("scroll", update);
      removeEventListener("resize", update);
    };
  }, [items, rowHeight]);
  const shown = items.slice(range[0], range[1]);
  return (
    <ul class="rows virtual" ref={box} style={{ height: items.length * rowHeight }} aria-label={label}>
      {shown.map((item, i) => (
        <li key={range[0] + i} style={{ top: (range[0] + i) * rowHeight, height: rowHeight }}>
          {row(item, range[0] + i)}
        </li>
      ))}
    </ul>
  );
}

// A modal built on <dialog>, opened as soon as it is drawn.
export function Dialog({
  title,
  onClose,
  children,
}: {
  title: string;
  onClose: () => void;
  children: ComponentChildren;
}) {
  const ref = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const d = ref.current;
    if (d && !d.open) d.showModal();
  }, []);
  return (
    <dialog ref={ref} class="dialog" onClose={onClose} aria-labelledby="dialog-title">
      <header class="dialog-head">
        <h2 id="dialog-title">{title}</h2>
        <button type="button" class="icon-button" onClick={() => ref.current?.close()} aria-label={t("common.close")}>
          <Icon name="close" />
        </button>
      </header>
      {children}
    </dialog>
  );
}

export function Confirm({
  title,
  text,
  confirm,
  danger = true,
  onConfirm,
  onClose,
}: {
  title: string;
  text: ComponentChildren;
  confirm: string;
  danger?: boolean;
  onConfirm: () => Promise<unknown>;
  onClose: () => void;
}) {
  const action = useAction();
  return (
    <Dialog title={title} onClose={onClose}>
      <div class="dialog-body">{text}</div>
      <ErrorLine error={action.error} />
      <div class="actions">
        <button type="button" class="button" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          class={danger ? "button danger" : "button primary"}
          disabled={action.busy}
          onClick={async () => {
            if (await action.run(onConfirm)) onClose();
          }}
        >
          {confirm}
        </button>
      </div>
    </Dialog>
  );
}

// A dialog around a form of fields: submitting runs onSubmit, whose failure stays in the dialog;
// on success onSaved gets its result, or else the dialog closes.
export function FormDialog<T>({
  title,
  submit,
  onSubmit,
  onSaved,
  onClose,
  children,
}: {
  title: string;
  submit: string;
  onSubmit: () => Promise<T>;
  onSaved?: (result: T) => void;
  onClose: () => void;
  children: ComponentChildren;
}) {
  const action = useAction();
  return (
    <Dialog title={title} onClose={onClose}>
      <form
        class="dialog-body"
        onSubmit={async (e) => {
          e.preventDefault();
          const saved: T[] = [];
          if (!(await action.run(async () => saved.push(await onSubmit())))) return;
          if (onSaved) onSaved(saved[0]);
          else onClose();
        }}
      >
        {children}
        <ErrorLine error={action.error} />
        <div class="actions">
          <button type="button" class="button" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" class="button primary" disabled={action.busy}>
            {submit}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

export function Field({
  label,
  children,
  hint,
  id,
}: {
  label: string;
  children: ComponentChildren;
  hint?: string;
  id: string;
}) {
  return (
    <div class="field">
      <label for={id}>{label}</label>
      {children}
      {hint && (
        <p class="hint" id={`${id}-hint`}>
          {hint}
        </p>
      )}
    </div>
  );
}
