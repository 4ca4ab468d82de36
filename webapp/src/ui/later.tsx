// Parts of the app that arrive as chunks of their own when first needed (pages off the first
// screen, dialogs opened by a button), so the first screen downloads and parses only its own.
import type { ComponentChildren, ComponentType, JSX } from "preact";
import { h } from "preact";
import { useEffect, useState } from "preact/hooks";
import { t } from "../i18n";
import { Loading } from "./common";

export interface Later<P> {
  (props: P): JSX.Element | null;
  // Starts the download early (a link hovered or focused), so the click finds it arrived.
  preload(): Promise<unknown>;
}

const every: Later<never>[] = [];

// Every part made here, fetched ahead: once the first screen is drawn and the browser idles.
export function preloadAll() {
  for (const part of every) void part.preload().catch(() => {});
}

// wait: what is drawn while the chunk arrives (or when it could not: the worker had not kept it
// and the network is gone, or a newer version of the app replaced it); arrived: runs once the
// part is drawn after waiting for it.
export function later<P>(
  load: () => Promise<ComponentType<P>>,
  wait: (children: ComponentChildren) => JSX.Element | null,
  arrived?: () => void,
): Later<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<unknown> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (c) => (loaded = c),
      (e: unknown) => {
        pending = null;
        throw e;
      },
    ));
  function Part(props: P) {
    const [failed, setFailed] = useState(false);
    const [waited, setArrived] = useState(false);
    useEffect(() => {
      if (waited) arrived?.();
    }, [waited]);
    useEffect(() => {
      if (loaded) return;
      let live = true;
      preload().then(
        () => live && setArrived(true),
        () => live && setFailed(true),
      );
      return () => {
        live = false;
      };
    }, []);
    if (loaded) return h(loaded as ComponentType<object>, props as object);
    return wait(
      failed ? (
        <p class="error" role="alert">
          {t("later.failed")}{" "}
          <button type="button" class="button small" onClick={() => location.reload()}>
            {t("later.reload")}
          </button>
        </p>
      ) : (
        <Loading />
      ),
    );
  }
  const part = Object.assign(Part, { preload });
  every.push(part as Later<never>);
  return part;
}
