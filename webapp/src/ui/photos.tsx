import { useEffect, useRef, useState } from "preact/hooks";
import { api } from "../api";
import type { Image } from "../api";
import { fmtDateTime, t } from "../i18n";
import { parseApiTime } from "../i18n/format";
import { Confirm, ErrorLine, Icon, Thumb, useAction } from "./common";
import * as undo from "../undo";

// Photographs as a strip that scrolls sideways (swiped on a phone); one opens the viewer.
export function Gallery({ images, onChanged }: { images: Image[]; onChanged: () => void }) {
  const [shown, setShown] = useState<number | null>(null);
  if (images.length === 0) return <p class="muted">{t("photos.none")}</p>;
  return (
    <>
      <ul class="gallery" aria-label={t("photos.strip")}>
        {images.map((image, i) => (
          <li key={`${image.thing_id ?? "p"}-${image.id}`}>
            <button type="button" class="tile" onClick={() => setShown(i)} aria-label={t("photos.open", { n: i + 1 })}>
              <Thumb image={image.image} size={144} icon="photo" />
            </button>
          </li>
        ))}
      </ul>
      {shown !== null && (
        <Viewer
          images={images}
          at={Math.min(shown, images.length - 1)}
          onMove={setShown}
          onDeleted={() => {
            setShown(null);
            onChanged();
          }}
          onClose={() => setShown(null)}
        />
      )}
    </>
  );
}

// A swipe shorter than this (in CSS pixels) is taken for a tap.
const kSwipe = 50;

// The photographs over the whole screen: the stored size (1000 px on the longer side) fitted to
// the screen or, after a double tap or "Full size", at its own size; arrow keys and swipes go
// from one to the next, pinching zooms; deleting is in the menu and asks first.
function Viewer({
  images,
  at,
  onMove,
  onDeleted,
  onClose,
}: {
  images: Image[];
  at: number;
  onMove: (i: number) => void;
  onDeleted: () => void;
  onClose: () => void;
}) {
  const ref = useRef<HTMLDialogElement>(null);
  const [full, setFull] = useState(false);
  const [menu, setMenu] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const start = useRef<{ x: number; y: number; id: number } | null>(null);
  const image = images[at];
  const go = (step: number) => {
    const next = at + step;
    if (next < 0 || next >= images.length) return;
    setFull(false);
    setMenu(false);
    onMove(next);
  };
  useEffect(() => {
    const d = ref.current;
    if (d && !d.open) d.showModal();
  }, []);
  return (
    <dialog
      ref={ref}
      class="viewer"
      aria-labelledby="viewer-title"
      onClose={onClose}
      onKeyDown={(e) => {
        if (deleting) return;
        const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
        if (step === 0) return;
        e.preventDefault();
        go(step);
      }}
    >
      <header class="viewer-head">
        <h2 id="viewer-title">{t("photos.position", { n: at + 1, count: images.length })}</h2>
        <button
          type="button"
          class="icon-button"
          aria-pressed={full}
          aria-label={t("photos.fullSize")}
          title={t("photos.fullSize")}
          onClick={() => setFull((f) => !f)}
        >
          <Icon name="zoom" />
        </button>
        <div class="menu-holder">
          <button
            type="button"
            class="icon-button"
            aria-label={t("photos.menu")}
            aria-expanded={menu}
            aria-controls="viewer-menu"
            onClick={() => setMenu((m) => !m)}
          >
            <Icon name="more" />
          </button>
          {menu && (
            <ul class="menu" id="viewer-menu">
              <li>
                <button
                  type="button"
                  class="row-button danger-text"
                  onClick={() => (setMenu(false), setDeleting(true))}
                >
                  {t("photos.delete")}
                </button>
              </li>
            </ul>
          )}
        </div>
        <button type="button" class="icon-button" onClick={() => ref.current?.close()} aria-label={t("common.close")}>
          <Icon name="close" />
        </button>
      </header>
      <div
        class={full ? "viewer-stage full-size" : "viewer-stage"}
        onPointerDown={(e) => {
          if (!full) start.current = { x: e.clientX, y: e.clientY, id: e.pointerId };
        }}
        onPointerUp={(e) => {
          const s = start.current;
          start.current = null;
          if (!s || s.id !== e.pointerId) return;
          const dx = e.clientX - s.x;
          if (Math.abs(dx) >= kSwipe && Math.abs(dx) > Math.abs(e.clientY - s.y)) go(dx < 0 ? 1 : -1);
        }}
        onPointerCancel={() => (start.current = null)}
      >
        <img
          key={image.image}
          src={image.image}
          alt={t("photos.alt")}
          draggable={false}
          onDblClick={() => setFull((f) => !f)}
        />
      </div>
      <footer class="viewer-foot">
        <button
          type="button"
          class="icon-button"
          disabled={at === 0}
          onClick={() => go(-1)}
          aria-label={t("photos.previous")}
        >
          <Icon name="back" />
        </button>
        <span class="muted">{t("photos.added", { when: dateOf(image.created_at) })}</span>
        <button
          type="button"
          class="icon-button"
          disabled={at === images.length - 1}
          onClick={() => go(1)}
          aria-label={t("photos.next")}
        >
          <Icon name="chevron" />
        </button>
      </footer>
      {deleting && (
        <Confirm
          title={t("photos.deleteTitle")}
          text={<p>{t("photos.deleteText")}</p>}
          confirm={t("common.delete")}
          onConfirm={async () => {
            await undo.deleteImage(image);
            onDeleted();
          }}
          onClose={() => setDeleting(false)}
        />
      )}
    </dialog>
  );
}

function dateOf(text: string): string {
  const d = parseApiTime(text);
  return d ? fmtDateTime(d) : text;
}

// The service takes at most 4 MiB per request and stores photographs at 1000 px; a phone's
// camera file is often larger, so a large photograph is shrunk here to 2048 px (as JPEG) first.
const kLargest = 3.5 * 1024 * 1024;
const kSide = 2048;

export async function fitForUpload(file: File): Promise<File> {
  if (file.size <= kLargest || !/^image\/(jpeg|png|webp)$/.test(file.type)) return file;
  try {
    const bitmap = await createImageBitmap(file, { imageOrientation: "from-image" });
    const scale = Math.min(1, kSide / Math.max(bitmap.width, bitmap.height));
    const canvas = document.createElement("canvas");
    canvas.width = Math.round(bitmap.width * scale);
    canvas.height = Math.round(bitmap.height * scale);
    canvas.getContext("2d")?.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    bitmap.close();
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
    if (!blob) return file;
    return new File([blob], file.name.replace(/\.[^.]*$/, "") + ".jpg", { type: "image/jpeg" });
  } catch {
    // The browser cannot decode it: send it as it is and let the service say what it thinks.
    return file;
  }
}

// Several photographs at once; on a phone the file input also offers the camera. Each goes in
// its own request, so one large photograph does not take the others over the body limit.
export function Upload({ owner, onDone }: { owner: { placeId: number } | { thingId: number }; onDone: () => void }) {
  const action = useAction();
  const [progress, setProgress] = useState<[number, number] | null>(null);
  const id = "thingId" in owner ? `upload-thing-${owner.thingId}` : `upload-place-${owner.placeId}`;
  const send = async (files: File[]) => {
    await action.run(async () => {
      try {
        for (let i = 0; i < files.length; i++) {
          setProgress([i + 1, files.length]);
          await api.upload(owner, await fitForUpload(files[i]));
        }
      } finally {
        setProgress(null);
        onDone();
      }
    });
  };
  return (
    <div class="upload">
      <label class="button" for={id}>
        <Icon name="photo" /> {t("photos.add")}
      </label>
      <input
        id={id}
        class="sr-only"
        type="file"
        accept="image/*"
        multiple
        disabled={action.busy}
        onChange={(e) => {
          const files = Array.from(e.currentTarget.files ?? []);
          e.currentTarget.value = "";
          if (files.length) void send(files);
        }}
      />
      {progress && (
        <span class="muted" role="status">
          {t("photos.uploading", { n: progress[0], count: progress[1] })}
        </span>
      )}
      <ErrorLine error={action.error} />
    </div>
  );
}
