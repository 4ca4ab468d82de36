import { useState } from "preact/hooks";
import { api, ApiError } from "../api";
import { thingsChanged } from "../changes";
import { t } from "../i18n";
import { go, href } from "../router";
import type { ScanTarget } from "../scan";
import { CaptureSheet, ScanSheet } from "./parts";
import { Icon } from "./common";
import { PlacePicker } from "./picker";

// A plain number names a thing when there is one of that id, else a place.
async function addressOfNumber(id: number): Promise<string> {
  const missing = (e: unknown) => e instanceof ApiError && e.failure === "missing";
  try {
    await api.thing(id);
    return href.thing(id);
  } catch (e) {
    if (!missing(e)) throw e;
  }
  try {
    await api.place(id);
    return href.place(id);
  } catch (e) {
    if (!missing(e)) throw e;
  }
  throw new ApiError("missing", 404, t("scan.unknownNumber", { id: String(id) }));
}

async function open(target: ScanTarget) {
  if (target.kind === "place") go(href.place(target.id));
  else if (target.kind === "thing") go(href.thing(target.id));
  else go(await addressOfNumber(target.id));
}

// The scan and add buttons every page has in its top bar.
export function TopActions() {
  const [sheet, setSheet] = useState<"scan" | "pick" | number | null>(null);
  return (
    <div class="top-actions">
      <button type="button" class="icon-button" aria-label={t("scan.open")} onClick={() => setSheet("scan")}>
        <Icon name="scan" />
      </button>
      <button type="button" class="icon-button" aria-label={t("capture.open")} onClick={() => setSheet("pick")}>
        <Icon name="plus" />
      </button>
      {sheet === "scan" && <ScanSheet title={t("scan.title")} onCode={open} onClose={() => setSheet(null)} />}
      {sheet === "pick" && (
        <PlacePicker
          title={t("capture.where")}
          onPick={(id) => {
            if (id !== null) setSheet(id);
          }}
          // The picker closes itself after a pick: that must not close the sheet it opened.
          onClose={() => setSheet((s) => (s === "pick" ? null : s))}
        />
      )}
      {typeof sheet === "number" && (
        <CaptureSheet
          placeId={sheet}
          onClose={(added) => {
            const placeId = sheet;
            setSheet(null);
            if (added > 0) {
              thingsChanged();
              go(href.place(placeId));
            }
          }}
        />
      )}
    </div>
  );
}
