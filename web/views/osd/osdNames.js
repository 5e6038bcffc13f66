// An element's name: its catalogue text when there is one, else its key as the vehicle names it.
export const displayItemName = (key, { t, te }) => (te(`osd.items.${key}`) ? t(`osd.items.${key}`) : key)
