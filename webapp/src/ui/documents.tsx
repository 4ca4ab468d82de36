import { useEffect, useRef, useState } from "preact/hooks";
import { api } from "../api";
import type { Document } from "../api";
import { fmtDateTime, fmtNumber, t } from "../i18n";
import { parseApiTime } from "../i18n/format";
import { Confirm, ErrorLine, Icon, useAction, useLoad } from "./common";

type Owner = { placeId: number } | { thingId: number };

// The page's policy allows no blob: pictures, so a preview fetched with the token is drawn
// onto a canvas instead of an <img>.
function Preview({ document }: { document: Document }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [failed, setFailed] = useState(false);
  const picture = document.preview || document.content_type.startsWith("image/");
  useEffect(() => {
    if (!picture) return;
    let live = true;
    void (async () => {
      try {
        const blob = await api.documentBlob(document.id, document.preview ? "preview" : "file");
        const bitmap = await createImageBitmap(blob);
        const c = canvas.current;
        if (!live || !c) return bitmap.close();
        const scale = Math.min(1, 160 / Math.max(bitmap.width, bitmap.height));
        c.width = Math.max(1, Math.round(bitmap.width * scale));
        c.height = Math.max(1, Math.round(bitmap.height * scale));
        c.getContext("2d")?.drawImage(bitmap, 0, 0, c.width, c.height);
        bitmap.close();
      } catch {
        if (live) setFailed(true);
      }
    })();
    return () => {
      live = false;
    };
  }, [document.id]);
  if (!picture || failed) {
    return (
      <span class="thumb empty doc-thumb">
        <Icon name="document" size={28} />
      </span>
    );
  }
  return <canvas ref={canvas} class="thumb doc-thumb" role="img" aria-label={t("documents.preview")} />;
}

function sizeText(bytes: number): string {
  if (bytes < 1024) return t("documents.bytes", { count: bytes });
  if (bytes < 1024 * 1024) return t("documents.kib", { n: fmtNumber(Math.round(bytes / 1024)) });
  return t("documents.mib", { n: fmtNumber(Math.round((bytes / 1024 / 1024) * 10) / 10) });
}

function dateOf(text: string): string {
  const d = parseApiTime(text);
  return d ? fmtDateTime(d) : text;
}

// A PDF or a picture opens in the browser's own viewer in a new tab; anything else is saved.
async function open(document: Document) {
  const blob = await api.documentBlob(document.id, "file");
  const url = URL.createObjectURL(new Blob([blob], { type: document.content_type }));
  const a = window.document.createElement("a");
  a.href = url;
  const shown = document.content_type === "application/pdf" || document.content_type.startsWith("image/");
  if (shown) a.target = "_blank";
  else a.download = document.title;
  a.rel = "noopener";
  a.click();
  // The new tab has read it by then; the URL is let go so the blob can be freed.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// The receipt's title: the day it was photographed.
function receiptTitle(): string {
  return t("documents.receiptTitle", { when: fmtDateTime(new Date()) });
}

// A thing's or a place's documents with their previews; a PDF opens in the browser's viewer,
// and a receipt goes from the camera to the list in three taps (this button, the shutter, the
// camera's "use photo").
export function Documents({ owner, headingId }: { owner: Owner; headingId: string }) {
  const documents = useLoad(() => api.documents(owner), ["thingId" in owner ? owner.thingId : -owner.placeId]);
  const action = useAction();
  const [deleting, setDeleting] = useState<Document | null>(null);
  const key = "thingId" in owner ? `thing-${owner.thingId}` : `place-${owner.placeId}`;
  const send = async (files: File[], title?: string) => {
    await action.run(async () => {
      try {
        for (const file of files) await api.addDocument(owner, file, title);
      } finally {
        documents.reload();
      }
    });
  };
  const picked = (title?: () => string) => (e: Event) => {
    const input = e.currentTarget as HTMLInputElement;
    const files = Array.from(input.files ?? []);
    input.value = "";
    if (files.length) void send(files, title?.());
  };
  return (
    <section class="card" aria-labelledby={headingId}>
      <div class="section-head">
        <h2 id={headingId}>{t("documents.title")}</h2>
        <div class="upload">
          <label class="button" for={`receipt-${key}`}>
            <Icon name="photo" /> {t("documents.receipt")}
          </label>
          <input
            id={`receipt-${key}`}
            class="sr-only"
            type="file"
            accept="image/*"
            capture="environment"
            disabled={action.busy}
            onChange={picked(receiptTitle)}
          />
          <label class="button" for={`document-${key}`}>
            <Icon name="document" /> {t("documents.add")}
          </label>
          <input
            id={`document-${key}`}
            class="sr-only"
            type="file"
            accept="application/pdf,text/plain,image/jpeg,image/png,image/webp,image/gif"
            multiple
            disabled={action.busy}
            onChange={picked()}
          />
        </div>
      </div>
      {action.busy && (
        <p class="muted" role="status">
          {t("documents.uploading")}
        </p>
      )}
      <ErrorLine error={action.error} />
      <ErrorLine error={documents.error} />
      {documents.data && documents.data.length === 0 && <p class="muted">{t("documents.none")}</p>}
      {documents.data && documents.data.length > 0 && (
        <ul class="rows documents">
          {documents.data.map((d) => (
            <li key={d.id} class="doc-row">
              <button
                type="button"
                class="row-button"
                onClick={() => void action.run(() => open(d))}
                aria-label={t("documents.openOne", { title: d.title })}
              >
                <Preview document={d} />
                <span class="row-main">
                  <span class="row-title">{d.title}</span>
                  <span class="row-sub">
                    {sizeText(d.size)} · {dateOf(d.created_at)}
                  </span>
                  {d.preview_problem && (
                    <span class="row-sub">
                      {t(d.preview_problem.includes("encrypted") ? "documents.encrypted" : "documents.damaged")}
                    </span>
                  )}
                </span>
              </button>
              <button
                type="button"
                class="icon-button"
                onClick={() => setDeleting(d)}
                aria-label={t("documents.deleteOne", { title: d.title })}
              >
                <Icon name="close" />
              </button>
            </li>
          ))}
        </ul>
      )}
      {deleting && (
        <Confirm
          title={t("documents.deleteTitle", { title: deleting.title })}
          text={<p>{t("documents.deleteText")}</p>}
          confirm={t("common.delete")}
          onConfirm={async () => {
            await api.deleteDocument(deleting.id);
            documents.reload();
          }}
          onClose={() => setDeleting(null)}
        />
      )}
    </section>
  );
}
