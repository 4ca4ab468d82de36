import { useMemo, useState } from "preact/hooks";
import { api, ApiError } from "../api";
import type { FieldHit, FieldOwner, FieldTarget, FieldType, FieldValue, FieldValues, HouseholdField } from "../api";
import { fmtNumber, t } from "../i18n";
import type { Key } from "../i18n";
import { href } from "../router";
import { Confirm, ErrorLine, Field, Loading, Thumb, useAction, useLoad } from "./common";

const kTypes: FieldType[] = ["text", "number", "date", "bool", "choice", "link"];
const kTargets: FieldTarget[] = ["things", "places", "both"];
const kPresetNames: Record<string, Key> = {
  purchase_date: "fields.preset.purchase_date",
  price: "fields.preset.price",
  warranty_until: "fields.preset.warranty_until",
  serial_number: "fields.preset.serial_number",
  model: "fields.preset.model",
  manual_link: "fields.preset.manual_link",
};

function appliesTo(f: HouseholdField, owner: FieldOwner): boolean {
  return f.applies_to === "both" || f.applies_to === owner;
}

// A stored value as its form control shows it.
function asText(v: FieldValue | undefined): string {
  if (v === undefined) return "";
  if (typeof v === "boolean") return v ? "true" : "false";
  return String(v);
}

// The value a control's text stands for; null clears it.
function fromText(f: HouseholdField, text: string): FieldValue | null {
  const trimmed = f.type === "text" ? text : text.trim();
  if (trimmed === "") return null;
  if (f.type === "number") {
    const n = Number(trimmed);
    if (!Number.isFinite(n)) throw new ApiError("invalid", 0, t("fields.notANumber", { name: f.name }));
    return n;
  }
  if (f.type === "bool") return trimmed === "true";
  return trimmed;
}

function Control({
  field,
  id,
  value,
  onInput,
}: {
  field: HouseholdField;
  id: string;
  value: string;
  onInput: (text: string) => void;
}) {
  const input = (type: string, extra: Record<string, string> = {}) => (
    <input id={id} type={type} value={value} onInput={(e) => onInput(e.currentTarget.value)} {...extra} />
  );
  switch (field.type) {
    case "number":
      return input("number", { step: "any", inputMode: "decimal" });
    case "date":
      return input("date");
    case "link":
      return input("url");
    case "bool":
      return (
        <select id={id} value={value} onChange={(e) => onInput(e.currentTarget.value)}>
          <option value="">—</option>
          <option value="true">{t("fields.yes")}</option>
          <option value="false">{t("fields.no")}</option>
        </select>
      );
    case "choice":
      return (
        <select id={id} value={value} onChange={(e) => onInput(e.currentTarget.value)}>
          <option value="">—</option>
          {field.options.map((o) => (
            <option key={o} value={o}>
              {o}
            </option>
          ))}
        </select>
      );
    default:
      return input("text");
  }
}

// The household's fields on a thing or a place: every field that applies, with its value, set
// and cleared in one save. onReminder runs after a save that set a "remind" date.
export function FieldValuesCard({ owner, id, onReminder }: { owner: FieldOwner; id: number; onReminder?: () => void }) {
  const loaded = useLoad(async () => {
    const [fields, values] = await Promise.all([api.fields(), api.fieldValues(owner, id)]);
    return { fields: fields.filter((f) => appliesTo(f, owner)), values };
  }, [owner, id]);
  const [values, setValues] = useState<FieldValues | null>(null);
  const [draft, setDraft] = useState<Record<string, string>>({});
  const action = useAction();
  const stored = values ?? loaded.data?.values ?? {};
  const fields = loaded.data?.fields ?? [];
  const shown = (f: HouseholdField) => draft[f.id] ?? asText(stored[f.id]);
  return (
    <section class="card" aria-labelledby={`${owner}-fields-title`}>
      <h2 id={`${owner}-fields-title`}>{t("fields.title")}</h2>
      <ErrorLine error={loaded.error} />
      {loaded.loading && !loaded.data && <Loading />}
      {loaded.data && fields.length === 0 && (
        <p class="muted">
          {t("fields.noneDefined")} <a href={href.account()}>{t("fields.define")}</a>
        </p>
      )}
      {fields.length > 0 && (
        <form
          class="field-values"
          onSubmit={(e) => {
            e.preventDefault();
            void action.run(async () => {
              const change: Record<string, FieldValue | null> = {};
              for (const f of fields) {
                if (draft[f.id] !== undefined && draft[f.id] !== asText(stored[f.id])) {
                  change[f.id] = fromText(f, draft[f.id]);
                }
              }
              setValues(await api.setFieldValues(owner, id, change));
              setDraft({});
              if (onReminder && fields.some((f) => f.remind && typeof change[f.id] === "string")) onReminder();
            });
          }}
        >
          {fields.map((f) => {
            const control = `${owner}-field-${f.id}`;
            const link = f.type === "link" ? stored[f.id] : undefined;
            return (
              <Field key={f.id} label={f.name} id={control} hint={f.remind ? t("fields.remindHint") : undefined}>
                <Control
                  field={f}
                  id={control}
                  value={shown(f)}
                  onInput={(text) => setDraft((d) => ({ ...d, [f.id]: text }))}
                />
                {typeof link === "string" && (
                  <a class="field-link" href={link} target="_blank" rel="noopener noreferrer">
                    {t("fields.open", { name: f.name })}
                  </a>
                )}
              </Field>
            );
          })}
          <button type="submit" class="button primary" disabled={action.busy}>
            {t("common.save")}
          </button>
        </form>
      )}
      <ErrorLine error={action.error} />
    </section>
  );
}

// Account → Fields: the household's fields defined once, offered on every thing and place.
export function FieldsManager() {
  const list = useLoad(() => api.fields(), []);
  const presets = useLoad(() => api.fieldPresets(), []);
  const [name, setName] = useState("");
  const [type, setType] = useState<FieldType>("text");
  const [target, setTarget] = useState<FieldTarget>("things");
  const [options, setOptions] = useState("");
  const [remind, setRemind] = useState(false);
  const [deleting, setDeleting] = useState<HouseholdField | null>(null);
  const action = useAction();
  const fields = list.data ?? [];
  const taken = useMemo(() => new Set(fields.map((f) => f.name.toLowerCase())), [fields]);
  const offered = (presets.data ?? []).filter(
    (p) => !taken.has(t(kPresetNames[p.key] ?? "fields.title").toLowerCase()),
  );
  const move = (from: number, to: number) =>
    action.run(async () => {
      const order = [...fields];
      const [f] = order.splice(from, 1);
      order.splice(to, 0, f);
      // Positions are rewritten only where they change.
      for (let i = 0; i < order.length; i++) {
        if (order[i].position !== i) await api.updateField(order[i].id, { position: i });
      }
      list.reload();
    });
  return (
    <section class="card" aria-labelledby="fields-title">
      <h2 id="fields-title">{t("fields.manage")}</h2>
      <p class="muted">{t("fields.intro")}</p>
      <ErrorLine error={list.error || presets.error} />
      {list.loading && !list.data && <Loading />}
      {list.data && fields.length === 0 && <p class="muted">{t("fields.none")}</p>}
      {fields.length > 0 && (
        <ul class="rows field-rows">
          {fields.map((f, i) => (
            <li key={f.id} class="field-row">
              <span class="row-main">
                <span class="row-title">{f.name}</span>
                <span class="row-sub">
                  {t(`fields.type.${f.type}` as Key)} · {t(`fields.target.${f.applies_to}` as Key)}
                  {f.remind ? ` · ${t("fields.reminds")}` : ""}
                  {f.type === "choice" ? ` · ${f.options.join(", ")}` : ""}
                </span>
              </span>
              <button
                type="button"
                class="icon-button"
                aria-label={t("fields.up", { name: f.name })}
                disabled={i === 0 || action.busy}
                onClick={() => void move(i, i - 1)}
              >
                ↑
              </button>
              <button
                type="button"
                class="icon-button"
                aria-label={t("fields.down", { name: f.name })}
                disabled={i === fields.length - 1 || action.busy}
                onClick={() => void move(i, i + 1)}
              >
                ↓
              </button>
              <button
                type="button"
                class="link-button danger-text"
                aria-label={t("fields.deleteOne", { name: f.name })}
                onClick={() =>
                  void action.run(async () => {
                    setDeleting(await api.field(f.id));
                  })
                }
              >
                {t("common.delete")}
              </button>
            </li>
          ))}
        </ul>
      )}
      {offered.length > 0 && (
        <div class="presets">
          <h3>{t("fields.presets")}</h3>
          <ul class="chips">
            {offered.map((p) => (
              <li key={p.key}>
                <button
                  type="button"
                  class="button small"
                  disabled={action.busy}
                  onClick={() =>
                    void action.run(async () => {
                      const localName = kPresetNames[p.key];
                      await api.addField({ preset: p.key, name: localName ? t(localName) : p.name });
                      list.reload();
                    })
                  }
                >
                  + {kPresetNames[p.key] ? t(kPresetNames[p.key]) : p.name}
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      <form
        class="field-form"
        onSubmit={(e) => {
          e.preventDefault();
          void action.run(async () => {
            await api.addField({
              name: name.trim(),
              type,
              applies_to: target,
              options:
                type === "choice"
                  ? options
                      .split(",")
                      .map((o) => o.trim())
                      .filter((o) => o !== "")
                  : undefined,
              remind: type === "date" ? remind : undefined,
            });
            setName("");
            setOptions("");
            setRemind(false);
            list.reload();
          });
        }}
      >
        <h3>{t("fields.new")}</h3>
        <Field label={t("fields.name")} id="field-name">
          <input id="field-name" required value={name} onInput={(e) => setName(e.currentTarget.value)} />
        </Field>
        <Field label={t("fields.typeLabel")} id="field-type">
          <select id="field-type" value={type} onChange={(e) => setType(e.currentTarget.value as FieldType)}>
            {kTypes.map((k) => (
              <option key={k} value={k}>
                {t(`fields.type.${k}` as Key)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t("fields.appliesTo")} id="field-target">
          <select id="field-target" value={target} onChange={(e) => setTarget(e.currentTarget.value as FieldTarget)}>
            {kTargets.map((k) => (
              <option key={k} value={k}>
                {t(`fields.target.${k}` as Key)}
              </option>
            ))}
          </select>
        </Field>
        {type === "choice" && (
          <Field label={t("fields.options")} id="field-options" hint={t("fields.optionsHint")}>
            <input
              id="field-options"
              required
              aria-describedby="field-options-hint"
              value={options}
              onInput={(e) => setOptions(e.currentTarget.value)}
            />
          </Field>
        )}
        {type === "date" && (
          <label class="check">
            <input type="checkbox" checked={remind} onChange={(e) => setRemind(e.currentTarget.checked)} />{" "}
            {t("fields.remind")}
          </label>
        )}
        <button type="submit" class="button primary" disabled={action.busy}>
          {t("fields.add")}
        </button>
      </form>
      <ErrorLine error={action.error} />
      {deleting && (
        <Confirm
          title={t("fields.deleteTitle", { name: deleting.name })}
          text={<p>{t("fields.deleteText", { count: deleting.values ?? 0 })}</p>}
          confirm={t("common.delete")}
          onConfirm={async () => {
            await api.deleteField(deleting.id);
            list.reload();
          }}
          onClose={() => setDeleting(null)}
        />
      )}
    </section>
  );
}

// The search page's filter on one field of things: a number's or a date's range, or one of a
// choice's options, or yes or no.
export function FieldFilter() {
  const list = useLoad(() => api.fields(), []);
  const [chosen, setChosen] = useState("");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [value, setValue] = useState("");
  const [hits, setHits] = useState<FieldHit[] | null>(null);
  const action = useAction();
  const usable = (list.data ?? []).filter((f) => f.applies_to !== "places" && f.type !== "text" && f.type !== "link");
  if (list.data && usable.length === 0) return null;
  const field = usable.find((f) => String(f.id) === chosen);
  const ranged = field?.type === "number" || field?.type === "date";
  const kind = field?.type === "date" ? "date" : "number";
  return (
    <section class="card" aria-labelledby="filter-title">
      <h2 id="filter-title">{t("fields.filter")}</h2>
      <ErrorLine error={list.error} />
      <form
        class="field-filter"
        onSubmit={(e) => {
          e.preventDefault();
          if (!field) return;
          void action.run(async () => setHits(await api.filterThings(field.id, ranged ? { from, to } : { value })));
        }}
      >
        <Field label={t("fields.filterField")} id="filter-field">
          <select
            id="filter-field"
            value={chosen}
            onChange={(e) => {
              setChosen(e.currentTarget.value);
              setFrom("");
              setTo("");
              setValue("");
              setHits(null);
            }}
          >
            <option value="">—</option>
            {usable.map((f) => (
              <option key={f.id} value={String(f.id)}>
                {f.name}
              </option>
            ))}
          </select>
        </Field>
        {field && ranged && (
          <div class="quantity-form">
            <Field label={t("fields.from")} id="filter-from">
              <input
                id="filter-from"
                type={kind}
                step="any"
                value={from}
                onInput={(e) => setFrom(e.currentTarget.value)}
              />
            </Field>
            <Field label={t("fields.to")} id="filter-to">
              <input id="filter-to" type={kind} step="any" value={to} onInput={(e) => setTo(e.currentTarget.value)} />
            </Field>
          </div>
        )}
        {field && !ranged && (
          <Field label={t("fields.equals")} id="filter-value">
            <Control field={field} id="filter-value" value={value} onInput={setValue} />
          </Field>
        )}
        <button type="submit" class="button primary" disabled={!field || action.busy}>
          {t("fields.show")}
        </button>
      </form>
      <ErrorLine error={action.error} />
      {hits && hits.length === 0 && <p class="muted">{t("search.nothing")}</p>}
      {hits && hits.length > 0 && (
        <ul class="rows">
          {hits.map((hit) => (
            <li key={hit.thing_id}>
              <a class="row" href={href.thing(hit.thing_id)}>
                <Thumb image={hit.picture} small />
                <span class="row-main">
                  <span class="row-title">{hit.title}</span>
                  <span class="row-sub">
                    {shownValue(hit.value)}
                    {hit.place_path ? ` · ${hit.place_path}` : ""}
                  </span>
                </span>
              </a>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function shownValue(v: FieldValue): string {
  if (typeof v === "boolean") return t(v ? "fields.yes" : "fields.no");
  if (typeof v === "number") return fmtNumber(v);
  return v;
}
