import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { sentence } from "../api";
import { t } from "../i18n";
import { findCode, readCode } from "../scan";
import type { ScanTarget } from "../scan";
import { Dialog, ErrorLine, Icon } from "./common";

type Camera = "starting" | "on" | "insecure" | "refused";

// How often a frame is read, and how long the same code is ignored once handled, so that a
// label held still in front of the camera counts once.
const kEvery = 200;
const kSameCodeMs = 4000;

// A camera sheet that reads the app's labels and plain numbers. onCode acts on what was read
// and throws an ApiError with the sentence to show when it cannot; after success the sheet closes, unless
// keepOpen (scanning several things in a row), and the phone vibrates where it can.
export function ScanSheet({
  title,
  hint,
  keepOpen = false,
  onCode,
  onClose,
  children,
}: {
  title: string;
  hint?: string;
  keepOpen?: boolean;
  onCode: (target: ScanTarget) => Promise<unknown>;
  onClose: () => void;
  children?: ComponentChildren;
}) {
  const video = useRef<HTMLVideoElement>(null);
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const busy = useRef(false);
  const handled = useRef(new Map<string, number>());
  const [camera, setCamera] = useState<Camera>("starting");
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState("");

  const take = async (text: string): Promise<boolean> => {
    const now = Date.now();
    if ((handled.current.get(text) ?? 0) > now - kSameCodeMs) return false;
    handled.current.set(text, now);
    const target = readCode(text);
    if (!target) {
      setError(t("scan.notOurs"));
      return false;
    }
    try {
      await onCode(target);
    } catch (e) {
      setError(sentence(e));
      return false;
    }
    setError(null);
    navigator.vibrate?.(80);
    if (!keepOpen) onClose();
    else setStatus(t("scan.read"));
    return true;
  };

  useEffect(() => {
    if (!window.isSecureContext || !navigator.mediaDevices?.getUserMedia) {
      setCamera("insecure");
      return;
    }
    let stream: MediaStream | null = null;
    let timer = 0;
    let live = true;
    const tick = async () => {
      const v = video.current;
      if (live && v && v.readyState >= 2 && !busy.current) {
        busy.current = true;
        try {
          canvas.current ??= document.createElement("canvas");
          const text = await findCode(v, canvas.current);
          if (text && live) await take(text);
        } finally {
          busy.current = false;
        }
      }
      if (live) timer = window.setTimeout(() => void tick(), kEvery);
    };
    navigator.mediaDevices.getUserMedia({ video: { facingMode: { ideal: "environment" } }, audio: false }).then(
      (s) => {
        if (!live) {
          s.getTracks().forEach((track) => track.stop());
          return;
        }
        stream = s;
        const v = video.current;
        if (v) {
          v.srcObject = s;
          void v.play().catch(() => {});
        }
        setCamera("on");
        void tick();
      },
      () => live && setCamera("refused"),
    );
    return () => {
      live = false;
      clearTimeout(timer);
      stream?.getTracks().forEach((track) => track.stop());
    };
  }, []);

  const fromPhoto = async (file: File) => {
    setError(null);
    try {
      const bitmap = await createImageBitmap(file);
      canvas.current ??= document.createElement("canvas");
      const text = await findCode(bitmap, canvas.current);
      bitmap.close();
      if (!text) setError(t("scan.noCode"));
      else {
        handled.current.delete(text);
        await take(text);
      }
    } catch {
      setError(t("scan.noCode"));
    }
  };

  return (
    <Dialog title={title} onClose={onClose}>
      <div class="dialog-body scanner">
        {hint && <p class="muted">{hint}</p>}
        {camera === "insecure" && (
          <p class="notice" role="status">
            {t("scan.insecure", { https: "HTTPS" })}
          </p>
        )}
        {camera === "refused" && (
          <p class="notice" role="status">
            {t("scan.refused")}
          </p>
        )}
        {(camera === "starting" || camera === "on") && (
          <div class="viewfinder">
            <video ref={video} muted playsInline aria-label={t("scan.camera")} />
            {camera === "starting" && <p class="muted">{t("scan.starting")}</p>}
          </div>
        )}
        <div class="upload">
          <label class="button" for="scan-photo">
            <Icon name="photo" /> {t("scan.fromPhoto")}
          </label>
          <input
            id="scan-photo"
            class="sr-only"
            type="file"
            accept="image/*"
            capture="environment"
            onChange={(e) => {
              const file = e.currentTarget.files?.[0];
              e.currentTarget.value = "";
              if (file) void fromPhoto(file);
            }}
          />
        </div>
        <p class="muted" role="status" aria-live="polite">
          {status}
        </p>
        <ErrorLine error={error} />
        {children}
      </div>
      <div class="actions">
        <button type="button" class="button" onClick={onClose}>
          {keepOpen ? t("scan.done") : t("common.cancel")}
        </button>
      </div>
    </Dialog>
  );
}
