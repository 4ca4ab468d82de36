import { useState } from "preact/hooks";
import { api } from "../api";
import type { Image } from "../api";
import { fmtDateTime, t } from "../i18n";
import { parseApiTime } from "../i18n/format";
import { Confirm, Dialog, ErrorLine, Icon, Thumb, useAction } from "./common";

// Photographs as tiles; one opens full size, from where it can be deleted.
export function Gallery({ images, onChanged }: { images: Image[]; onChanged: () => void }) {
  const [shown, setShown] = useState<Image | null>(null);
  const [deleting, setDeleting] = useState<Image | null>(null);
  if (images.length === 0) return <p class="muted">{t("photos.none")}</p>;
  return (
    <>
      <ul class="gallery">
        {images.map((image, i) => (
          <li key={`${image.thing_id ?? "p"}-${image.id}`}>
            <button
              type="button"
              class="tile"
              onClick={() => setShown(image)}
              aria-label={t("photos.open", { n: i + 1 })}
            >
              <Thumb image={image.image} size={104} icon="photo" />
            </button>
          </li>
        ))}
      </ul>
      {shown && (
        <Dialog title={t("photos.title")} onClose={() => setShown(null)}>
          <div class="dialog-body">
            <img class="full" src={shown.image} alt={t("photos.alt")} />
            <p class="muted">{t("photos.added", { when: dateOf(shown.created_at) })}</p>
          </div>
          <div class="actions">
            <button type="button" class="button danger" onClick={() => (setDeleting(shown), setShown(null))}>
              {t("photos.delete")}
            </button>
          </div>
        </Dialog>
      )}
      {deleting && (
        <Confirm
          title={t("photos.deleteTitle")}
          text={<p>{t("photos.deleteText")}</p>}
          confirm={t("common.delete")}
          onConfirm={async () => {
            await api.deleteImage(deleting);
            onChanged();
          }}
          onClose={() => setDeleting(null)}
        />
      )}
    </>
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
