// Reading codes: the app's own labels and plain numbers, from the camera or from a photograph.

// A label holds the app's address of a place or a thing (…#/places/12). Whatever the address
// before the hash, the label still reads: it may have been printed under another address. A
// plain number is an id whose kind the scanning screen decides.
export type ScanTarget = { kind: "place" | "thing" | "number"; id: number };

export function readCode(text: string): ScanTarget | null {
  const s = text.trim();
  if (/^\d{1,15}$/.test(s)) return positive("number", Number(s));
  const m = /#\/(places|things)\/(\d{1,15})(?:[/?]|$)/.exec(s);
  if (!m) return null;
  return positive(m[1] === "places" ? "place" : "thing", Number(m[2]));
}

function positive(kind: ScanTarget["kind"], id: number): ScanTarget | null {
  return Number.isSafeInteger(id) && id > 0 ? { kind, id } : null;
}

// The browser's own detector where it has one (Chrome on Android and macOS, Safari 17).
interface Detector {
  detect(source: CanvasImageSource): Promise<{ rawValue: string }[]>;
}
interface DetectorClass {
  new (options: { formats: string[] }): Detector;
  getSupportedFormats(): Promise<string[]>;
}

let detector: Promise<Detector | null> | null = null;

function nativeDetector(): Promise<Detector | null> {
  detector ??= (async () => {
    const D = (window as unknown as { BarcodeDetector?: DetectorClass }).BarcodeDetector;
    if (!D) return null;
    try {
      return (await D.getSupportedFormats()).includes("qr_code") ? new D({ formats: ["qr_code"] }) : null;
    } catch {
      return null;
    }
  })();
  return detector;
}

// Frames are read at most this wide: enough for a label held near the camera, and cheap.
const kSide = 800;

// The text of the QR code in the picture, or null when none is found.
export async function findCode(
  source: HTMLVideoElement | ImageBitmap,
  canvas: HTMLCanvasElement,
): Promise<string | null> {
  const native = await nativeDetector();
  if (native) {
    try {
      const codes = await native.detect(source);
      if (codes.length > 0) return codes[0].rawValue;
    } catch {
      // A frame the detector cannot take (not yet playing): try the next one.
    }
    return null;
  }
  const width = source instanceof HTMLVideoElement ? source.videoWidth : source.width;
  const height = source instanceof HTMLVideoElement ? source.videoHeight : source.height;
  if (!width || !height) return null;
  const scale = Math.min(1, kSide / Math.max(width, height));
  canvas.width = Math.round(width * scale);
  canvas.height = Math.round(height * scale);
  const g = canvas.getContext("2d", { willReadFrequently: true });
  if (!g) return null;
  g.drawImage(source, 0, 0, canvas.width, canvas.height);
  const image = g.getImageData(0, 0, canvas.width, canvas.height);
  // The decoder is a quarter of the app's size and a phone with a detector never needs it.
  const { decodeQR } = await import("qr/decode.js");
  try {
    return decodeQR({ width: image.width, height: image.height, data: image.data });
  } catch {
    // No code in this frame.
    return null;
  }
}
