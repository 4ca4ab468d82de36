import { useMemo, useState } from "preact/hooks";
import { api } from "../api";
import { thingsChanged, useThingsChanged } from "../changes";
import type { Image, Quantity, ThingWithTags } from "../api";
import { compareText, fmtNumber, lang, t } from "../i18n";
import { placesChanged, usePlaceIndex } from "../places";
import { go, href } from "../router";
import { ErrorLine, Field, FormDialog, Icon, Loading, useLoad } from "../ui/common";
import { BulkBar } from "../ui/bulk";
import { Missing } from "../ui/gone";
import { CaptureSheet, DeletePlaceDialog, Documents, FieldValuesCard, ScanInto } from "../ui/parts";
import { OrderSelect, orderThings, useThingOrder } from "../ui/order";
import { PlaceList } from "../ui/place_list";
import { PlacePicker } from "../ui/picker";
import { Gallery, Upload } from "../ui/photos";
import { AddPlaceForm, Breadcrumbs } from "../ui/places";
import { parseCount, Stepper } from "../ui/quantity";
import { useSelection } from "../ui/selection";
import { LayoutSwitch, SelectAll, ThingGrid, ThingList, useThingLayout } from "../ui/thing_list";
import type { ThingRow } from "../ui/thing_list";
import { HistoryCard } from "../ui/history";
import * as undo from "../undo";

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
  const counted = useLoad(async () => new Map((await api.quantities()).map((q) => [q.thing_id, q])), [id]);
  // Quantities as the last − or + left them, over those read with the page.
  const [adjusted, setAdjusted] = useState<Map<number, Quantity>>(new Map());
  const quantityOf = (thingId: number) => adjusted.get(thingId) ?? counted.data?.get(thingId);
  const { index, version } = usePlaceIndex();
  // Read again after a change of places, not when the index first arrives.
  const counts = useLoad(async () => new Map((await api.placeCounts()).map((c) => [c.id, c])), [id, version]);
  const [dialog, setDialog] = useState<"rename" | "move" | "delete" | "thing" | "capture" | "scan" | null>(null);
  useThingsChanged(contents.reload);
  const [filter, setFilter] = useState("");
  const [order, setOrder] = useThingOrder();
  const [layout, setLayout] = useThingLayout();
  const [done, setDone] = useState("");
  const selection = useSelection();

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
    return orderThings(needle ? all.filter((th) => th.title.toLocaleLowerCase().includes(needle)) : all, order);
  }, [contents.data, filter, order]);

  // Built once per list rather than on every selection click: a big place holds a thousand.
  const rows = useMemo((): ThingRow[] => {
    const below = new Map<number, string>();
    const pathBelow = (placeId: number) => {
      if (!index || placeId === id) return "";
      let text = below.get(placeId);
      if (text === undefined) {
        const path = index.path(placeId);
        const at = path.findIndex((x) => x.id === id);
        text = path
          .slice(at + 1)
          .map((x) => x.title)
          .join(" › ");
        below.set(placeId, text);
      }
      return text;
    };
    return things.map((th) => ({
      id: th.id,
      title: th.title,
      sub: pathBelow(th.place_id),
      picture: pictures.get(th.id) ?? null,
      tags: [...(th.tags ?? [])].sort((a, b) => compareText(a.title, b.title)),
    }));
  }, [things, index, pictures, id, lang()]);

  if (place.error) return <Missing kind="place" error={place.error} />;
  const p = place.data;
  const changed = (sentence: string) => {
    setDone(sentence);
    contents.reload();
    counts.reload();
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
          <a class="button" href={href.labels([id])}>
            {t("labels.printOne")}
          </a>
          <button type="button" class="button" onClick={() => setDialog("scan")}>
            <Icon name="scan" /> {t("scan.into")}
          </button>
          <button type="button" class="button danger-text" onClick={() => setDialog("delete")}>
            {t("place.delete")}
          </button>
        </div>
      )}

      <section class="card" aria-labelledby="photos-title">
        <div class="section-head">
          <h2 id="photos-title">{t("place.photos")}</h2>
          <Upload owner={{ placeId: id }} onDone={contents.reload} />
        </div>
        {contents.data && <Gallery images={own} onChanged={contents.reload} />}
      </section>

      <section class="card" aria-labelledby="inside-title">
        <h2 id="inside-title">{t("place.inside")}</h2>
        {index && <PlaceList places={index.childrenOf(id)} index={index} counts={counts.data} onChanged={changed} />}
        {index && index.childrenOf(id).length === 0 && <p class="muted">{t("place.noChildren")}</p>}
        <AddPlaceForm parentId={id} />
      </section>

      <section class="card" aria-labelledby="things-title">
        <div class="section-head">
          <h2 id="things-title">
            {t("place.things")}
            {contents.data && <span class="count">{fmtNumber(contents.data.things.length)}</span>}
          </h2>
          <div class="head-actions">
            <button type="button" class="button" onClick={() => setDialog("thing")}>
              <Icon name="plus" /> {t("thing.add")}
            </button>
            <button type="button" class="button primary" onClick={() => setDialog("capture")}>
              <Icon name="photo" /> {t("capture.start")}
            </button>
          </div>
        </div>
        {done && (
          <p class="done" role="status">
            {done}
          </p>
        )}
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
          <>
            <div class="list-tools">
              <SelectAll rows={rows} selection={selection} />
              <OrderSelect value={order} onChange={setOrder} reminders={false} />
              <LayoutSwitch value={layout} onChange={setLayout} />
            </div>
            <BulkBar rows={rows} selection={selection} onChanged={changed} />
            {layout === "grid" && <ThingGrid rows={rows} label={t("place.things")} />}
            {layout === "rows" && (
              <ThingList
                rows={rows}
                selection={selection}
                label={t("place.things")}
                end={(r) => {
                  const q = quantityOf(r.id);
                  return (
                    q &&
                    q.quantity !== null && (
                      <Stepper
                        quantity={q}
                        title={r.title}
                        onChange={(next) => setAdjusted((m) => new Map(m).set(next.thing_id, next))}
                      />
                    )
                  );
                }}
              />
            )}
          </>
        )}
      </section>

      <FieldValuesCard owner="places" id={id} />
      <Documents owner={{ placeId: id }} headingId="place-documents" />
      {p && <HistoryCard key={`${p.parent_id} ${p.updated_at}`} owner="places" id={id} />}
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
            await undo.movePlaces([p], parent);
            place.reload();
          }}
          onClose={() => setDialog(null)}
        />
      )}
      {p && dialog === "delete" && index && contents.data && (
        <DeletePlaceDialog
          id={id}
          title={p.title}
          index={index}
          things={contents.data.things}
          photos={contents.data.images.length}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog === "thing" && <AddThing placeId={id} onClose={() => setDialog(null)} />}
      {dialog === "capture" && (
        <CaptureSheet
          placeId={id}
          onClose={(added) => {
            setDialog(null);
            if (added > 0) thingsChanged();
          }}
        />
      )}
      {p && dialog === "scan" && (
        <ScanInto
          place={p}
          onClose={(moved) => {
            setDialog(null);
            if (moved > 0) thingsChanged();
          }}
        />
      )}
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

function AddThing({ placeId, onClose }: { placeId: number; onClose: () => void }) {
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [quantity, setQuantity] = useState("");
  return (
    <FormDialog
      title={t("thing.addTitle")}
      submit={t("common.add")}
      onSubmit={async () => {
        const count = parseCount(quantity);
        const created = await api.addThing(placeId, title.trim(), description);
        if (count !== null) await api.setQuantity(created.id, count, null);
        return created.id;
      }}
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
      <Field label={t("quantity.count")} id="thing-quantity" hint={t("quantity.addHint")}>
        <input
          id="thing-quantity"
          type="number"
          inputMode="numeric"
          min={0}
          step={1}
          aria-describedby="thing-quantity-hint"
          value={quantity}
          onInput={(e) => setQuantity(e.currentTarget.value)}
        />
      </Field>
    </FormDialog>
  );
}
