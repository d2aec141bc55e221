// What the other store offers.
