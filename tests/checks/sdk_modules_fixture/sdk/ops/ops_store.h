// What the operations offer.
