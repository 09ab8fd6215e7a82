"""Texts the export benchmarks speak: English sentences drawn from a small word list."""
import random

WORDS = ("the people who live by the river say that every morning the light comes over "
         "the hills before anyone is awake and the birds begin their songs while the old "
         "town slowly remembers what it was doing yesterday there is a bridge a market and "
         "a small school where children learn to read write count and draw maps of places "
         "they have never seen").split()

def english(size, seed):
    """About `size` characters of sentences, one per line, the same for the same seed."""
    rnd = random.Random(seed)
    lines, total = [], 0
    while total < size:
        sentence = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(8, 16)))
        line = sentence.capitalize() + "."
        lines.append(line)
        total += len(line) + 1
    return "\n".join(lines)[:size]
