/* The floor of a run for the benchmarks: the program's job in plain C, built
 * with the same hardening, the file read whole and its lines used in place. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { CLASSES = 100, PHRASES = 1000, WORDS = 2000 };

static char *words[WORDS], *class_names[CLASSES], *phrases[PHRASES];
static int class_starts[CLASSES], class_sizes[CLASSES];
static int word_count, class_count, phrase_count;
static unsigned long state;

/* An index below count, from a linear congruential generator. */
static int draw(int count) {
    state = state * 1103515245u + 12345u;
    return (int)(((state >> 16) & 0x7fff) * (unsigned long)count / 32768u);
}

/* Prints text with a drawn word of its class for each [name]. */
static void expand(const char* text) {
    const char* open = NULL;
    const char* close = NULL;
    while ((open = strchr(text, '[')) != NULL && (close = strchr(open, ']')) != NULL) {
        fwrite(text, 1, (size_t)(open - text), stdout);
        const size_t length = (size_t)(close - open - 1);
        for (int k = 0; k < class_count; ++k) {
            if (strncmp(class_names[k], open + 1, length) == 0 && class_names[k][length] == '\0') {
                if (class_sizes[k] > 0) {
                    fputs(words[class_starts[k] + draw(class_sizes[k])], stdout);
                }
                break;
            }
        }
        text = close + 1;
    }
    fputs(text, stdout);
}

int main(void) {
    static char bytes[4 << 20];
    state = (unsigned long)time(NULL) & 0xffffu;
    FILE* file = fopen("talkmill.dat", "r");
    if (file == NULL) {
        return 1;
    }
    const size_t size = fread(bytes, 1, sizeof bytes - 1, file);
    fclose(file);
    for (char *line = bytes, *end = NULL; line < bytes + size; line = end + 1) {
        end = line + strcspn(line, "\n");
        *end = '\0';
        if (end > line && end[-1] == '\r') {
            end[-1] = '\0';
        }
        if (line[0] == '?' && phrase_count < PHRASES) {
            phrases[phrase_count++] = line + 1;
        } else if (line[0] == '*' && class_count < CLASSES) {
            class_starts[class_count] = word_count;
            class_names[class_count++] = line + 1;
        } else if (line[0] != ';' && class_count > 0 && word_count < WORDS) {
            words[word_count++] = line;
            ++class_sizes[class_count - 1];
        }
    }
    for (int i = 0; i < 20 && phrase_count > 0; ++i) {
        putchar('\n');
        expand(phrases[draw(phrase_count)]);
    }
    return 0;
}
