// Reads the pixels of a screenshot back, decoded by the browser itself, so that a test can check
// what a page really drew.

export async function screenshotPixels(page, png) {
  const { width, height, rgba } = await page.evaluate(async (base64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const bytes = context.getImageData(0, 0, image.width, image.height).data;
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return { width: image.width, height: image.height, rgba: btoa(text) };
  }, png.toString("base64"));
  const data = Buffer.from(rgba, "base64");
  return {
    width,
    height,
    // [r, g, b, a] of one pixel.
    at(x, y) {
      const offset = (y * width + x) * 4;
      return [...data.subarray(offset, offset + 4)];
    },
  };
}

export const hex = (text) => [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));

// Whether the pixel's colour lies within the tolerance of the wanted "#rrggbb".
export function near(pixel, wanted, tolerance = 12) {
  return hex(wanted).every((channel, i) => Math.abs(pixel[i] - channel) <= tolerance);
}

// The longest horizontal run of pixels that satisfy the test, in any row.
export function longestRun(pixels, test) {
  let longest = 0;
  for (let y = 0; y < pixels.height; y++) {
    let run = 0;
    for (let x = 0; x < pixels.width; x++) {
      run = test(pixels.at(x, y)) ? run + 1 : 0;
      longest = Math.max(longest, run);
    }
  }
  return longest;
}
