// The bar at the bottom that offers the last deletion or move back for ten seconds, and then
// says that it is back. The live region stays in the page so that each new sentence is read
// out; the time stands still while the pointer or the focus is on the bar.
import "./undo.css";
import { useEffect, useRef, useState } from "preact/hooks";
import { sentence } from "../api";
import { t } from "../i18n";
import { take, useOffer, withdraw } from "../undo";
import type { Offer } from "../undo";
import { Icon } from "./common";

const kOfferMs = 10_000;
const kSaidMs = 6_000;
const kTickMs = 250;

type Shown = { offer: Offer } | { said: string; failed: boolean } | null;

export function UndoBar() {
  const offer = useOffer();
  const [shown, setShown] = useState<Shown>(null);
  const [held, setHeld] = useState(false);
  const [busy, setBusy] = useState(false);
  const bar = useRef<HTMLDivElement>(null);
  // How long the current sentence has been shown.
  const elapsed = useRef(0);
  const show = (next: Shown) => {
    elapsed.current = 0;
    setShown(next);
  };

  useEffect(() => {
    if (offer) show({ offer });
  }, [offer]);

  // Time counts only while the bar can be reached: not while a modal dialog keeps the page inert.
  useEffect(() => {
    if (!shown || held || busy) return;
    const limit = "offer" in shown ? kOfferMs : kSaidMs;
    let left = limit - elapsed.current;
    const timer = setInterval(() => {
      if (document.querySelector("dialog[open]")) return;
      left -= kTickMs;
      elapsed.current = limit - left;
      if (left > 0) return;
      if ("offer" in shown) withdraw(shown.offer);
      setShown(null);
    }, kTickMs);
    return () => clearInterval(timer);
  }, [shown, held, busy]);

  const undo = async (o: Offer) => {
    setBusy(true);
    try {
      show({ said: await take(o), failed: false });
      // The button pressed is gone; the focus stays on the bar rather than falling to the page.
      requestAnimationFrame(() => bar.current?.querySelector<HTMLElement>(".undo-close")?.focus());
    } catch (e) {
      show({ said: sentence(e), failed: true });
    } finally {
      setBusy(false);
    }
  };
  const close = () => {
    if (shown && "offer" in shown) withdraw(shown.offer);
    setShown(null);
    setHeld(false);
  };

  return (
    <div
      ref={bar}
      class={shown ? "undo-bar shown" : "undo-bar"}
      role="status"
      onMouseEnter={() => setHeld(true)}
      onMouseLeave={() => setHeld(bar.current?.contains(document.activeElement) ?? false)}
      onFocusIn={() => setHeld(true)}
      onFocusOut={(e) => setHeld(bar.current?.contains(e.relatedTarget as Node | null) ?? false)}
    >
      {shown && (
        <div class="undo-inner">
          <span class={"failed" in shown && shown.failed ? "undo-text failed" : "undo-text"}>
            {"offer" in shown ? shown.offer.text : shown.said}
          </span>
          {"offer" in shown && (
            <button type="button" class="button undo-button" disabled={busy} onClick={() => undo(shown.offer)}>
              {t("undo.action")}
            </button>
          )}
          <button type="button" class="icon-button undo-close" aria-label={t("common.close")} onClick={close}>
            <Icon name="close" size={20} />
          </button>
        </div>
      )}
    </div>
  );
}
