import { useMemo, useState } from "preact/hooks";
import { api } from "../api";
import type { Image, ThingWithTags } from "../api";
import { compareText, fmtNumber, t } from "../i18n";
import { placeIndex, placesChanged, usePlaceIndex } from "../places";
import type { PlaceIndex } from "../places";
import { go, href } from "../router";
import { labelsWith } from "../labels";
import {
  Confirm,
  ErrorLine,
  Field,
  FormDialog,
  Icon,
  Loading,
  Thumb,
  Unavailable,
  useLoad,
  VirtualList,
} from "../ui/common";
import { PlacePicker } from "../ui/picker";
import { Documents } from "../ui/documents";
import { Gallery, Upload } from "../ui/photos";
import { AddPlaceForm, Breadcrumbs, PlaceRows } from "../ui/places";

const kThingRow = 64;

interface Contents {
  things: ThingWithTags[];
  images: Image[];
}

export function PlacePage({ id }: { id: number }) {
  const place = useLoad(() => api.place(id), [id]);
  const contents = useLoad<Contents>(async () => {
    const [things, images] = await Promise.all([api.thingsIn(id), api.placeImages(id)]);
    return { things, images };
  }, [id]);
  const { index } = usePlaceIndex();
  const [dialog, setDialog] = useState<"rename" | "move" | "delete" | "thing" | null>(null);
  const [filter, setFilter] = useState("");

  // The first photograph of each thing (the oldest; the listing comes newest first).
  const pictures = useMemo(() => {
    const m = new Map<number, string>();
    for (const image of contents.data?.images ?? []) if (image.thing_id !== null) m.set(image.thing_id, image.image);
    return m;
  }, [contents.data]);
  const own = useMemo(() => (contents.data?.images ?? []).filter((i) => i.place_id === id), [contents.data, id]);
  const things = useMemo(() => {
    const all = contents.data?.things ?? [];
    const needle = filter.trim().toLocaleLowerCase();
    return needle ? all.filter((th) => th.title.toLocaleLowerCase().includes(needle)) : all;
  }, [contents.data, filter]);

  if (place.error) return <Unavailable title={t("place.unavailable")} error={place.error} />;
  const p = place.data;
  const below = (placeId: number) => {
    if (!index || placeId === id) return "";
    const path = index.path(placeId);
    const at = path.findIndex((x) => x.id === id);
    return path
      .slice(at + 1)
      .map((x) => x.title)
      .join(" › ");
  };
  return (
    <main class="page" id="main">
      {index && <Breadcrumbs index={index} placeId={id} self />}
      <div class="page-head">
        <h1>{p ? p.title : t("common.loading")}</h1>
      </div>
      {p && (
        <div class="toolbar">
          <button type="button" class="button" onClick={() => setDialog("rename")}>
            {t("place.rename")}
          </button>
          <button type="button" class="button" onClick={() => setDialog("move")}>
            {t("place.move")}
          </button>
          <a class="button" href={labelsWith("p", id)}>
            {t("labels.printOne")}
          </a>
          <button type="button" class="button danger-text" onClick={() => setDialog("delete")}>
            {t("place.delete")}
          </button>
        </div>
      )}

      <section class="card" aria-labelledby="inside-title">
        <h2 id="inside-title">{t("place.inside")}</h2>
        {index && <PlaceRows places={index.childrenOf(id)} index={index} />}
        {index && index.childrenOf(id).length === 0 && <p class="muted">{t("place.noChildren")}</p>}
        <AddPlaceForm parentId={id} />
      </section>

      <section class="card" aria-labelledby="things-title">
        <div class="section-head">
          <h2 id="things-title">
            {t("place.things")}
            {contents.data && <span class="count">{fmtNumber(contents.data.things.length)}</span>}
          </h2>
          <button type="button" class="button primary" onClick={() => setDialog("thing")}>
            <Icon name="plus" /> {t("thing.add")}
          </button>
        </div>
        <ErrorLine error={contents.error} />
        {contents.loading && !contents.data && <Loading />}
        {contents.data && contents.data.things.length === 0 && <p class="muted">{t("place.noThings")}</p>}
        {contents.data && contents.data.things.length > 8 && (
          <div class="filter">
            <label class="sr-only" for="thing-filter">
              {t("place.filter")}
            </label>
            <input
              id="thing-filter"
              type="search"
              placeholder={t("place.filter")}
              value={filter}
              onInput={(e) => setFilter(e.currentTarget.value)}
            />
          </div>
        )}
        {things.length > 0 && (
          <VirtualList
            items={things}
            rowHeight={kThingRow}
            label={t("place.things")}
            row={(th) => (
              <a class="row" href={href.thing(th.id)}>
                <Thumb image={pictures.get(th.id) ?? null} />
                <span class="row-main">
                  <span class="row-title">{th.title}</span>
                  <span class="row-sub">
                    {below(th.place_id) ||
                      (th.tags ?? [])
                        .map((g) => g.title)
                        .sort(compareText)
                        .join(", ")}
                  </span>
                </span>
              </a>
            )}
          />
        )}
      </section>

      <section class="card" aria-labelledby="photos-title">
        <div class="section-head">
          <h2 id="photos-title">{t("place.photos")}</h2>
          <Upload owner={{ placeId: id }} onDone={contents.reload} />
        </div>
        {contents.data && <Gallery images={own} onChanged={contents.reload} />}
      </section>
      <Documents owner={{ placeId: id }} headingId="place-documents" />

      {p && dialog === "rename" && (
        <RenamePlace
          id={id}
          title={p.title}
          parentId={p.parent_id}
          onDone={place.reload}
          onClose={() => setDialog(null)}
        />
      )}
      {p && dialog === "move" && index && (
        <PlacePicker
          title={t("place.moveTitle", { title: p.title })}
          exclude={new Set(index.subtreeBottomUp(id))}
          allowTop
          onPick={async (parent) => {
            await api.updatePlace(id, p.title, parent);
            placesChanged();
            place.reload();
          }}
          onClose={() => setDialog(null)}
        />
      )}
      {p && dialog === "delete" && index && contents.data && (
        <DeletePlace
          id={id}
          title={p.title}
          index={index}
          things={contents.data.things.length}
          photos={contents.data.images.length}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog === "thing" && <AddThing placeId={id} onClose={() => setDialog(null)} />}
    </main>
  );
}

function RenamePlace({
  id,
  title,
  parentId,
  onDone,
  onClose,
}: {
  id: number;
  title: string;
  parentId: number | null;
  onDone: () => void;
  onClose: () => void;
}) {
  const [value, setValue] = useState(title);
  return (
    <FormDialog
      title={t("place.renameTitle")}
      submit={t("common.save")}
      onSubmit={async () => {
        await api.updatePlace(id, value.trim(), parentId);
        placesChanged();
        onDone();
      }}
      onClose={onClose}
    >
      <Field label={t("field.title")} id="rename-place">
        <input id="rename-place" required value={value} onInput={(e) => setValue(e.currentTarget.value)} />
      </Field>
    </FormDialog>
  );
}

function DeletePlace({
  id,
  title,
  index,
  things,
  photos,
  onClose,
}: {
  id: number;
  title: string;
  index: PlaceIndex;
  things: number;
  photos: number;
  onClose: () => void;
}) {
  const order = index.subtreeBottomUp(id);
  const parent = index.byId.get(id)?.parent_id ?? null;
  return (
    <Confirm
      title={t("place.deleteTitle", { title })}
      text={
        <p>
          {t("place.deleteText", {
            places: t("count.places", { count: order.length - 1 }),
            things: t("count.things", { count: things }),
            photos: t("count.photos", { count: photos }),
          })}
        </p>
      }
      confirm={t("place.deleteConfirm")}
      onConfirm={async () => {
        // The service deletes only places without children: go from the bottom up.
        try {
          for (const placeId of order) await api.deletePlace(placeId);
        } finally {
          placesChanged();
        }
        await placeIndex();
        go(parent !== null ? href.place(parent) : href.places());
      }}
      onClose={onClose}
    />
  );
}

function AddThing({ placeId, onClose }: { placeId: number; onClose: () => void }) {
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  return (
    <FormDialog
      title={t("thing.addTitle")}
      submit={t("common.add")}
      onSubmit={async () => (await api.addThing(placeId, title.trim(), description)).id}
      onSaved={(created) => go(href.thing(created))}
      onClose={onClose}
    >
      <Field label={t("field.title")} id="thing-title">
        <input id="thing-title" required value={title} onInput={(e) => setTitle(e.currentTarget.value)} />
      </Field>
      <Field label={t("field.description")} id="thing-description">
        <textarea
          id="thing-description"
          rows={3}
          value={description}
          onInput={(e) => setDescription(e.currentTarget.value)}
        />
      </Field>
    </FormDialog>
  );
}
