// How lists of things are ordered, chosen once per device.
import type { Thing, ThingOrder } from "../api";
import { compareText, t } from "../i18n";
import type { Key } from "../i18n";
import { useState } from "preact/hooks";

const kOrderKey = "cubbyhold.thingOrder";

const kOrders: { order: ThingOrder; name: Key }[] = [
  { order: "title", name: "order.title" },
  { order: "newest", name: "order.newest" },
  { order: "changed", name: "order.changed" },
  { order: "reminder", name: "order.reminder" },
];

function stored(): ThingOrder {
  try {
    const v = localStorage.getItem(kOrderKey);
    if (kOrders.some((o) => o.order === v)) return v as ThingOrder;
  } catch {
    // Storage refused: the default order.
  }
  return "title";
}

export function useThingOrder(): [ThingOrder, (order: ThingOrder) => void] {
  const [order, setOrder] = useState<ThingOrder>(stored);
  const choose = (next: ThingOrder) => {
    setOrder(next);
    try {
      localStorage.setItem(kOrderKey, next);
    } catch {
      // Storage refused: remembered for this page only.
    }
  };
  return [order, choose];
}

// Orders that need a reminder date for each thing are offered only where the list has them.
export function OrderSelect({
  value,
  onChange,
  reminders = true,
}: {
  value: ThingOrder;
  onChange: (order: ThingOrder) => void;
  reminders?: boolean;
}) {
  return (
    <div class="order">
      <label for="thing-order">{t("order.label")}</label>
      <select id="thing-order" value={value} onChange={(e) => onChange(e.currentTarget.value as ThingOrder)}>
        {kOrders
          .filter((o) => reminders || o.order !== "reminder")
          .map((o) => (
            <option key={o.order} value={o.order}>
              {t(o.name)}
            </option>
          ))}
      </select>
    </div>
  );
}

// The things in the chosen order; ties, and the reminder order that needs dates the list lacks,
// fall back to titles.
export function orderThings<T extends Thing>(things: T[], order: ThingOrder): T[] {
  const byTitle = (a: T, b: T) => compareText(a.title, b.title) || a.id - b.id;
  const later = (x: string, y: string) => (x < y ? 1 : x > y ? -1 : 0);
  const list = [...things];
  // Ids grow with creation, and times are shown to the second only.
  if (order === "newest") list.sort((a, b) => later(a.created_at, b.created_at) || b.id - a.id);
  else if (order === "changed") list.sort((a, b) => later(a.updated_at, b.updated_at) || byTitle(a, b));
  else list.sort(byTitle);
  return list;
}
