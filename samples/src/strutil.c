/* Small string helpers of the sample library. */

unsigned str_length(const char *s)
{
    const char *p = s;

    while (*p)
        p++;
    return (unsigned)(p - s);
}

char *str_copy(char *dst, const char *src)
{
    char *d = dst;

    while ((*d++ = *src++) != '\0')
        ;
    return dst;
}

void str_reverse(char *s)
{
    char *e = s + str_length(s);

    while (s < --e) {
        char c = *s;
        *s++ = *e;
        *e = c;
    }
}
