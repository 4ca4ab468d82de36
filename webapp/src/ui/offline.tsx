import { useEffect, useState } from "preact/hooks";
import { t } from "../i18n";
import { isOffline, onOfflineChange } from "../offline";

// Shown above every page while the app works from what it kept.
export function OfflineBanner() {
  const [offline, setOffline] = useState(isOffline());
  useEffect(() => onOfflineChange(() => setOffline(isOffline())), []);
  return (
    <div class="offline-banner" role="status">
      {offline && t("offline.banner")}
    </div>
  );
}
