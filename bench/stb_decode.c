/* Decodes one JPEG file to memory with stb_image (Debian's libstb-dev) and
 * throws the pixels away: the third decoder of the whole-process timings.
 *
 *   stb_decode FILE.jpg
 */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: stb_decode FILE.jpg\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (!file) {
        perror(argv[1]);
        return 1;
    }
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    unsigned char* data = size > 0 ? malloc((size_t)size) : NULL;
    if (!data || fread(data, 1, (size_t)size, file) != (size_t)size) {
        fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    fclose(file);
    int width, height, channels;
    unsigned char* pixels = stbi_load_from_memory(data, (int)size, &width, &height, &channels, 0);
    if (!pixels) {
        fprintf(stderr, "%s: %s\n", argv[1], stbi_failure_reason());
        return 1;
    }
    /* One byte read so that the decode cannot be left out. */
    printf("%d x %d x %d, first byte %u\n", width, height, channels, pixels[0]);
    stbi_image_free(pixels);
    free(data);
    return 0;
}
