/* Samples a window on an X server as fast as the server gives its pixels
 * (MIT-SHM where there is, else XGetImage) for a while and reports what
 * reached the screen: distinct pictures a second, and how far the picture
 * moved (the vertical shift between successive distinct pictures, found
 * by matching a band of rows), in screen pixels a second.
 *
 *   x_frames WINDOW-ID SECONDS
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static uint32_t pixel(const XImage* im, int x, int y)
{
    return *(const uint32_t*)(im->data + (size_t)y * im->bytes_per_line + (size_t)x * 4) & 0xFFFFFF;
}

/* The vertical shift d (new row y shows old row y - d... as content moves
 * down by d) that best matches a band in the middle of the picture. */
static int shift_between(const XImage* old_im, const XImage* new_im, int max_shift)
{
    int w = new_im->width, h = new_im->height;
    int best = 0;
    double best_cost = -1;
    for (int d = -max_shift; d <= max_shift; ++d) {
        double cost = 0;
        int n = 0;
        for (int y = h / 2 - 40; y < h / 2 + 40; y += 2) {
            int oy = y - d;
            if (y < 0 || y >= h || oy < 0 || oy >= h)
                continue;
            for (int x = w / 8; x < w - w / 8; x += 7) {
                uint32_t a = pixel(old_im, x, oy), b = pixel(new_im, x, y);
                int dr = (int)(a >> 16) - (int)(b >> 16), dg = (int)((a >> 8) & 255) - (int)((b >> 8) & 255);
                cost += dr * dr + dg * dg;
                ++n;
            }
        }
        if (n == 0)
            continue;
        cost /= n;
        if (best_cost < 0 || cost < best_cost) {
            best_cost = cost;
            best = d;
        }
    }
    return best;
}

static uint64_t hash_image(const XImage* im)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < im->height; y += 1) {
        const uint32_t* row = (const uint32_t*)(im->data + (size_t)y * im->bytes_per_line);
        for (int x = 0; x < im->width; x += 3)
            h = (h ^ (row[x] & 0xFFFFFF)) * 1099511628211ull;
    }
    return h;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: x_frames WINDOW-ID SECONDS\n");
        return 2;
    }
    Window window = (Window)strtoul(argv[1], NULL, 0);
    double seconds = atof(argv[2]);
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "x_frames: no display\n");
        return 1;
    }
    XWindowAttributes a;
    XGetWindowAttributes(d, window, &a);
    int shm = XShmQueryExtension(d);
    XShmSegmentInfo info[2];
    XImage* images[2];
    for (int i = 0; i < 2; ++i) {
        if (shm) {
            images[i] = XShmCreateImage(d, a.visual, a.depth, ZPixmap, NULL, &info[i], a.width, a.height);
            info[i].shmid =
                shmget(IPC_PRIVATE, (size_t)images[i]->bytes_per_line * images[i]->height, IPC_CREAT | 0600);
            info[i].shmaddr = images[i]->data = shmat(info[i].shmid, NULL, 0);
            info[i].readOnly = False;
            XShmAttach(d, &info[i]);
            shmctl(info[i].shmid, IPC_RMID, NULL);
        }
    }
    int current = 0, samples = 0, distinct = 0;
    long moved = 0, moved_abs = 0;
    uint64_t last_hash = 0;
    int have_last = 0;
    double start = now(), end = start + seconds;
    XImage* plain[2] = {NULL, NULL};
    while (now() < end) {
        XImage* im;
        if (shm) {
            XShmGetImage(d, window, images[current], 0, 0, AllPlanes);
            im = images[current];
        } else {
            if (plain[current])
                XDestroyImage(plain[current]);
            plain[current] = XGetImage(d, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
            im = plain[current];
        }
        ++samples;
        uint64_t h = hash_image(im);
        if (!have_last || h != last_hash) {
            if (have_last) {
                ++distinct;
                XImage* old_im = shm ? images[1 - current] : plain[1 - current];
                int s = shift_between(old_im, im, 120);
                moved += s;
                moved_abs += s < 0 ? -s : s;
            }
            last_hash = h;
            have_last = 1;
            current = 1 - current;
        }
    }
    double span = now() - start;
    printf("window %dx%d, %.2f s, %d samples (%.0f a second), %d changes: %.1f distinct pictures a second\n",
           a.width, a.height, span, samples, samples / span, distinct, distinct / span);
    printf("moved %ld screen pixels (%ld in all directions): %.0f pixels a second\n", moved, moved_abs,
           moved_abs / span);
    XCloseDisplay(d);
    return 0;
}
