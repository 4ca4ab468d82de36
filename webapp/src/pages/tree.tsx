import { useMemo, useState } from "preact/hooks";
import { api } from "../api";
import type { TreeNode } from "../api";
import { compareText, lang, t } from "../i18n";
import { href } from "../router";
import { ErrorLine, Icon, Loading, useLoad, VirtualList } from "../ui/common";
import { AddPlaceForm } from "../ui/places";

interface Row {
  node: TreeNode;
  depth: number;
}

const kRowHeight = 48;

// The whole tree in the reader's alphabetical order; open branches are drawn as rows of one list.
// Each place shows how many things are in it and below it.
export function PlaceTree() {
  const tree = useLoad(() => api.tree(), []);
  const counts = useLoad(async () => new Map((await api.placeCounts()).map((c) => [c.id, c])), []);
  const [open, setOpen] = useState<Set<number> | null>(null);
  const opened = useMemo(() => open ?? new Set((tree.data ?? []).map((n) => n.place.id)), [open, tree.data]);
  const rows = useMemo(() => {
    const out: Row[] = [];
    const walk = (nodes: TreeNode[] | null, depth: number) => {
      const sorted = [...(nodes ?? [])].sort((a, b) => compareText(a.place.title, b.place.title));
      for (const node of sorted) {
        out.push({ node, depth });
        if (opened.has(node.place.id)) walk(node.nested, depth + 1);
      }
    };
    walk(tree.data, 0);
    return out;
  }, [tree.data, opened, lang()]);
  const toggle = (id: number) => {
    const next = new Set(opened);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setOpen(next);
  };
  const all = () => {
    const next = new Set<number>();
    const walk = (nodes: TreeNode[] | null) =>
      nodes?.forEach((n) => n.nested && (next.add(n.place.id), walk(n.nested)));
    walk(tree.data);
    setOpen(next);
  };
  return (
    <main class="page" id="main">
      <div class="page-head">
        <h1>{t("tree.title")}</h1>
        <div class="head-actions">
          <button type="button" class="button small" onClick={all}>
            {t("tree.expandAll")}
          </button>
          <button type="button" class="button small" onClick={() => setOpen(new Set())}>
            {t("tree.collapseAll")}
          </button>
        </div>
      </div>
      <ErrorLine error={tree.error} />
      {tree.loading && !tree.data && <Loading />}
      {tree.data && tree.data.length === 0 && <p class="muted">{t("home.noPlaces")}</p>}
      <div class="card flush">
        <VirtualList
          items={rows}
          rowHeight={kRowHeight}
          label={t("tree.title")}
          row={({ node, depth }) => {
            const id = node.place.id;
            const branch = node.nested !== null;
            const isOpen = opened.has(id);
            return (
              <div class="tree-row" style={{ paddingLeft: 8 + Math.min(depth, 8) * 20 }}>
                {branch ? (
                  <button
                    type="button"
                    class={`twisty${isOpen ? " open" : ""}`}
                    aria-expanded={isOpen}
                    aria-label={t(isOpen ? "tree.collapse" : "tree.expand", { title: node.place.title })}
                    onClick={() => toggle(id)}
                  >
                    <Icon name="chevron" size={20} />
                  </button>
                ) : (
                  <span class="twisty-space" />
                )}
                <a class="tree-link" href={href.place(id)}>
                  {node.place.title}
                </a>
                {counts.data?.has(id) && (
                  <span class="count">{t("tree.subtreeThings", { count: counts.data.get(id)!.subtree_things })}</span>
                )}
              </div>
            );
          }}
        />
      </div>
      <div class="card">
        <AddPlaceForm parentId={null} onAdded={tree.reload} />
      </div>
    </main>
  );
}
