import { useMemo, useState } from "preact/hooks";
import { usePlaceIndex } from "../places";
import { t } from "../i18n";
import { Dialog, ErrorLine, Icon, Loading } from "./common";

const kShown = 100;

// Chooses a place by typing part of its path. Places in exclude (a place being moved and
// everything below it) are never offered. With chosen, the picker stays open for several
// places, marking the ones chosen so far.
export function PlacePicker({
  title,
  exclude,
  allowTop,
  chosen,
  onPick,
  onClose,
}: {
  title: string;
  exclude?: Set<number>;
  allowTop?: boolean;
  chosen?: Set<number>;
  onPick: (id: number | null) => Promise<unknown> | void;
  onClose: () => void;
}) {
  const { index, error } = usePlaceIndex();
  const [filter, setFilter] = useState("");
  const [failure, setFailure] = useState<unknown>(null);
  const matches = useMemo(() => {
    if (!index) return [];
    const needle = filter.trim().toLocaleLowerCase();
    const out: { id: number; path: string }[] = [];
    const visit = (parent: number | null) => {
      for (const p of index.childrenOf(parent)) {
        if (exclude?.has(p.id)) continue;
        const path = index.pathText(p.id);
        if (!needle || path.toLocaleLowerCase().includes(needle)) out.push({ id: p.id, path });
        visit(p.id);
      }
    };
    visit(null);
    return out;
  }, [index, filter, exclude]);
  const pick = async (id: number | null) => {
    try {
      await onPick(id);
      if (!chosen) onClose();
    } catch (e) {
      setFailure(e);
    }
  };
  return (
    <Dialog title={title} onClose={onClose}>
      <div class="dialog-body picker">
        <label class="sr-only" for="picker-filter">
          {t("picker.filter")}
        </label>
        <input
          id="picker-filter"
          type="search"
          placeholder={t("picker.filter")}
          value={filter}
          onInput={(e) => setFilter(e.currentTarget.value)}
          autoFocus
        />
        <ErrorLine error={error || failure} />
        {!index && !error && <Loading />}
        <ul class="rows picker-list">
          {allowTop && !filter && (
            <li>
              <button type="button" class="row-button" onClick={() => pick(null)}>
                {t("picker.top")}
              </button>
            </li>
          )}
          {matches.slice(0, kShown).map((m) => (
            <li key={m.id}>
              <button
                type="button"
                class="row-button"
                aria-pressed={chosen ? chosen.has(m.id) : undefined}
                onClick={() => pick(m.id)}
              >
                {chosen?.has(m.id) && <Icon name="check" size={18} />} {m.path}
              </button>
            </li>
          ))}
        </ul>
        {index && matches.length === 0 && <p class="muted">{t("picker.none")}</p>}
        {matches.length > kShown && <p class="muted">{t("picker.more", { count: matches.length - kShown })}</p>}
      </div>
    </Dialog>
  );
}
