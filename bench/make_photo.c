/* Draws a photograph-like test picture as a binary PPM (or PGM with -g) on
 * standard output: a sky-like gradient, rolling hills of layered value
 * noise, a few hard-edged discs and bars, fine texture and a little grain.
 * Not flat and not pure noise, so that the entropy-coded data has the
 * density of a real photo at quality 90.
 *
 *   make_photo WIDTH HEIGHT [-g] > picture.ppm
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint32_t hash2(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = (uint32_t)x * 0x8DA6B343u ^ (uint32_t)y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

/* Smooth value noise in [0, 1) at integer lattice spacing `cell`. */
static float value_noise(float x, float y, float cell, uint32_t seed)
{
    float fx = x / cell, fy = y / cell;
    int32_t ix = (int32_t)floorf(fx), iy = (int32_t)floorf(fy);
    float tx = fx - (float)ix, ty = fy - (float)iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    float a = (float)(hash2(ix, iy, seed) >> 8) / 16777216.0f;
    float b = (float)(hash2(ix + 1, iy, seed) >> 8) / 16777216.0f;
    float c = (float)(hash2(ix, iy + 1, seed) >> 8) / 16777216.0f;
    float d = (float)(hash2(ix + 1, iy + 1, seed) >> 8) / 16777216.0f;
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

static uint8_t clamp8(float v)
{
    return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)(v + 0.5f);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: make_photo WIDTH HEIGHT [-g]\n");
        return 2;
    }
    int width = atoi(argv[1]), height = atoi(argv[2]);
    int grey = argc > 3 && strcmp(argv[3], "-g") == 0;
    if (width <= 0 || height <= 0)
        return 2;
    /* Features scale with the picture, as they would in a photo of the
     * same scene taken at another resolution. */
    float s = (float)width / 4000.0f;
    size_t row_bytes = (size_t)width * (grey ? 1 : 3);
    uint8_t* row = malloc(row_bytes);
    if (!row)
        return 1;
    printf(grey ? "P5\n%d %d\n255\n" : "P6\n%d %d\n255\n", width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float fx = (float)x, fy = (float)y;
            /* Horizon line bent by broad noise. */
            float horizon = height * 0.45f + 300 * s * (value_noise(fx, 0, 700 * s, 1) - 0.5f);
            float r, g, b;
            if (fy < horizon) {
                float t = fy / horizon;
                float cloud = value_noise(fx, fy, 260 * s, 2) * 0.55f +
                              value_noise(fx, fy, 60 * s, 3) * 0.3f +
                              value_noise(fx, fy, 9 * s + 1, 10) * 0.15f;
                cloud = cloud > 0.55f ? (cloud - 0.55f) * 2.2f : 0;
                r = 90 + 80 * t + 150 * cloud;
                g = 140 + 60 * t + 130 * cloud;
                b = 220 + 20 * t + 30 * cloud;
            } else {
                float n = value_noise(fx, fy, 400 * s, 4) * 0.5f + value_noise(fx, fy, 90 * s, 5) * 0.3f +
                          value_noise(fx, fy, 14 * s + 1, 6) * 0.15f + value_noise(fx, fy, 3, 7) * 0.12f;
                float depth = (fy - horizon) / (height - horizon + 1);
                r = 60 + 120 * n + 30 * depth;
                g = 90 + 110 * n - 20 * depth;
                b = 40 + 60 * n;
            }
            /* Hard-edged objects: discs and a fence of bars. */
            for (int k = 0; k < 6; ++k) {
                float cx = (float)(hash2(k, 11, 9) % (uint32_t)width);
                float cy = (float)(hash2(k, 12, 9) % (uint32_t)height);
                float radius = (80 + hash2(k, 13, 9) % 300) * s;
                float dx = fx - cx, dy = fy - cy;
                if (dx * dx + dy * dy < radius * radius) {
                    float shade = 0.6f + 0.4f * (1 - (dx + dy) / (2 * radius));
                    r = (float)(hash2(k, 14, 9) % 256) * shade;
                    g = (float)(hash2(k, 15, 9) % 256) * shade;
                    b = (float)(hash2(k, 16, 9) % 256) * shade;
                }
            }
            if (fy > height * 0.7f && fmodf(fx, 120 * s + 1) < 18 * s + 1) {
                r = r * 0.35f + 150;
                g = g * 0.35f + 120;
                b = b * 0.35f + 90;
            }
            /* Sensor grain. */
            float grain = (float)(hash2(x, y, 8) & 0xFF) / 255.0f * 14 - 7;
            if (grey) {
                row[x] = clamp8(0.299f * r + 0.587f * g + 0.114f * b + grain);
            } else {
                row[3 * x] = clamp8(r + grain);
                row[3 * x + 1] = clamp8(g + grain);
                row[3 * x + 2] = clamp8(b + grain);
            }
        }
        fwrite(row, 1, row_bytes, stdout);
    }
    free(row);
    return 0;
}
