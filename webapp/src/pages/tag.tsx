import { useMemo, useState } from "preact/hooks";
import { api } from "../api";
import type { TagThingsPage } from "../api";
import { fmtNumber, lang, t } from "../i18n";
import { href } from "../router";
import { ErrorLine, Loading, Unavailable, useLoad } from "../ui/common";
import { BulkBar } from "../ui/bulk";
import { OrderSelect, useThingOrder } from "../ui/order";
import { useSelection } from "../ui/selection";
import { SelectAll, ThingList } from "../ui/thing_list";
import type { ThingRow } from "../ui/thing_list";
import { Chip } from "../ui/tags";

const kPageSize = 50;

// Everything that carries one tag, a page at a time, in the order chosen on this device.
export function TagPage({ id }: { id: number }) {
  const tag = useLoad(() => api.tagCounts().then((all) => all.find((g) => g.id === id) ?? null), [id]);
  const [order, setOrder] = useThingOrder();
  const [offset, setOffset] = useState(0);
  const [done, setDone] = useState("");
  const things = useLoad<TagThingsPage>(() => api.tagThings(id, order, lang(), offset, kPageSize), [id, order, offset]);
  const selection = useSelection();
  const rows = useMemo<ThingRow[]>(
    () =>
      (things.data?.things ?? []).map((th) => ({
        id: th.id,
        title: th.title,
        sub: th.path.map((p) => p.title).join(" › "),
        picture: th.picture,
        small: true,
        // Every thing listed carries the page's tag, which the bulk actions need to know.
        tags: tag.data ? [tag.data] : [],
      })),
    [things.data, tag.data],
  );
  if (things.error && !things.data) return <Unavailable title={t("tagPage.unavailable")} error={things.error} />;
  const g = tag.data;
  const total = things.data?.total ?? 0;
  return (
    <main class="page" id="main">
      <nav class="crumbs" aria-label={t("place.breadcrumbs")}>
        <ol>
          <li>
            <a href={href.tags()}>{t("nav.tags")}</a>
          </li>
        </ol>
      </nav>
      <div class="page-head">
        <h1 class="tag-heading">
          {g ? <Chip tag={g} /> : t("common.loading")}
          {things.data && <span class="count">{t("count.things", { count: total })}</span>}
        </h1>
      </div>
      <section class="card" aria-labelledby="tag-things-title">
        <div class="section-head">
          <h2 id="tag-things-title">{t("tagPage.things")}</h2>
          <OrderSelect
            value={order}
            onChange={(o) => {
              setOffset(0);
              setOrder(o);
            }}
          />
        </div>
        <ErrorLine error={things.error || tag.error} />
        {done && (
          <p class="done" role="status">
            {done}
          </p>
        )}
        {things.loading && !things.data && <Loading />}
        {things.data && total === 0 && <p class="muted">{t("tagPage.none")}</p>}
        {rows.length > 0 && (
          <>
            <div class="list-tools">
              <SelectAll rows={rows} selection={selection} />
            </div>
            <BulkBar
              rows={rows}
              selection={selection}
              onChanged={(sentence) => {
                setDone(sentence);
                things.reload();
                tag.reload();
              }}
            />
            <ThingList rows={rows} selection={selection} label={t("tagPage.things")} hide={id} />
          </>
        )}
        {total > kPageSize && (
          <nav class="pager" aria-label={t("tagPage.pages")}>
            <button
              type="button"
              class="button small"
              disabled={offset === 0}
              onClick={() => setOffset(Math.max(0, offset - kPageSize))}
            >
              {t("tagPage.previous")}
            </button>
            <span>
              {t("tagPage.range", {
                from: fmtNumber(offset + 1),
                to: fmtNumber(Math.min(total, offset + kPageSize)),
                total: fmtNumber(total),
              })}
            </span>
            <button
              type="button"
              class="button small"
              disabled={offset + kPageSize >= total}
              onClick={() => setOffset(offset + kPageSize)}
            >
              {t("tagPage.next")}
            </button>
          </nav>
        )}
      </section>
    </main>
  );
}
