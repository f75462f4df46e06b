/* Small integer helpers of the sample library. */

unsigned int_gcd(unsigned a, unsigned b)
{
    while (b != 0) {
        unsigned t = a % b;
        a = b;
        b = t;
    }
    return a;
}

long long int_power(long long base, unsigned exp)
{
    long long r = 1;

    while (exp) {
        if (exp & 1)
            r *= base;
        base *= base;
        exp >>= 1;
    }
    return r;
}

int int_clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}
