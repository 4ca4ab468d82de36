import { useState } from "preact/hooks";
import { api, ApiError } from "../api";
import type { Quantity } from "../api";
import { fmtNumber, t } from "../i18n";
import { href } from "../router";
import { ErrorLine, Icon, Loading, Thumb, useAction, useLoad } from "./common";

export function isLow(q: Quantity): boolean {
  return q.quantity !== null && q.minimum !== null && q.quantity <= q.minimum;
}

// − and + beside the count: each press adjusts on the server, and the answer is shown as soon as
// it arrives, without reloading the list around it.
export function Stepper({
  quantity,
  title,
  onChange,
}: {
  quantity: Quantity;
  title: string;
  onChange: (q: Quantity) => void;
}) {
  const action = useAction();
  const step = (by: number) =>
    void action.run(async () => {
      onChange(await api.adjustQuantity(quantity.thing_id, by));
    });
  const count = quantity.quantity ?? 0;
  return (
    <span class="stepper">
      <button
        type="button"
        class="icon-button stepper-button"
        aria-label={t("quantity.less", { title })}
        disabled={action.busy || count === 0}
        onClick={() => step(-1)}
      >
        −
      </button>
      <output
        class={isLow(quantity) ? "stepper-count low" : "stepper-count"}
        aria-label={t("quantity.left", { title })}
      >
        {fmtNumber(count)}
      </output>
      <button
        type="button"
        class="icon-button stepper-button"
        aria-label={t("quantity.more", { title })}
        disabled={action.busy}
        onClick={() => step(1)}
      >
        +
      </button>
      {action.error && (
        <span class="stepper-error" role="alert">
          {action.error}
        </span>
      )}
    </span>
  );
}

// A whole number from 0 to 10^9, or null for an empty box.
export function parseCount(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const n = Number(trimmed);
  if (!Number.isInteger(n) || n < 0 || n > 1e9) throw new ApiError("invalid", 0, t("quantity.invalid"));
  return n;
}

// The thing page's card: the count with − and +, and the quantity and minimum to set.
export function QuantityCard({ thingId, title }: { thingId: number; title: string }) {
  const loaded = useLoad(() => api.quantity(thingId), [thingId]);
  const [current, setCurrent] = useState<Quantity | null>(null);
  const [count, setCount] = useState<string | null>(null);
  const [minimum, setMinimum] = useState<string | null>(null);
  const action = useAction();
  const q = current ?? loaded.data;
  const shownCount = count ?? (q?.quantity != null ? String(q.quantity) : "");
  const shownMinimum = minimum ?? (q?.minimum != null ? String(q.minimum) : "");
  const show = (next: Quantity) => {
    setCurrent(next);
    setCount(null);
    setMinimum(null);
  };
  return (
    <section class="card" aria-labelledby="quantity-title">
      <h2 id="quantity-title">{t("quantity.title")}</h2>
      <ErrorLine error={loaded.error} />
      {loaded.loading && !q && <Loading />}
      {q && q.quantity === null && <p class="muted">{t("quantity.none")}</p>}
      {q && q.quantity !== null && (
        <p class="quantity-line">
          <Stepper quantity={q} title={title} onChange={show} />
          {isLow(q) && <span class="notice due">{t("quantity.low")}</span>}
        </p>
      )}
      {q && (
        <form
          class="quantity-form"
          onSubmit={(e) => {
            e.preventDefault();
            void action.run(async () => {
              show(await api.setQuantity(thingId, parseCount(shownCount), parseCount(shownMinimum)));
            });
          }}
        >
          <div class="field">
            <label for="quantity-count">{t("quantity.count")}</label>
            <input
              id="quantity-count"
              type="number"
              inputMode="numeric"
              min={0}
              step={1}
              value={shownCount}
              onInput={(e) => setCount(e.currentTarget.value)}
            />
          </div>
          <div class="field">
            <label for="quantity-minimum">{t("quantity.minimum")}</label>
            <input
              id="quantity-minimum"
              type="number"
              inputMode="numeric"
              min={0}
              step={1}
              value={shownMinimum}
              onInput={(e) => setMinimum(e.currentTarget.value)}
            />
          </div>
          <button type="submit" class="button" disabled={action.busy}>
            {t("common.save")}
          </button>
        </form>
      )}
      <ErrorLine error={action.error} />
    </section>
  );
}

// The home page's list of things at or below their minimum.
export function RunningLow() {
  const low = useLoad(() => api.runningLow(), []);
  const [changed, setChanged] = useState<Map<number, Quantity>>(new Map());
  return (
    <section class="card" aria-labelledby="low-title">
      <h2 id="low-title">
        <Icon name="thing" /> {t("quantity.runningLow")}
      </h2>
      <ErrorLine error={low.error} />
      {low.loading && !low.data && <Loading />}
      {low.data && low.data.length === 0 && <p class="muted">{t("quantity.noneLow")}</p>}
      {low.data && low.data.length > 0 && (
        <ul class="rows">
          {low.data.map((item) => {
            const q = changed.get(item.thing_id) ?? item;
            return (
              <li key={item.thing_id} class="row-with-stepper">
                <a class="row" href={href.thing(item.thing_id)}>
                  <Thumb image={item.picture} small />
                  <span class="row-main">
                    <span class="row-title">{item.title}</span>
                    <span class="row-sub">
                      {t("quantity.ofMinimum", { minimum: fmtNumber(q.minimum ?? 0) })}
                      {item.place_path ? ` · ${item.place_path}` : ""}
                    </span>
                  </span>
                </a>
                <Stepper
                  quantity={q}
                  title={item.title}
                  onChange={(next) => setChanged((m) => new Map(m).set(next.thing_id, next))}
                />
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
